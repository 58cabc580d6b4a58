#pragma once

#include <memory>
#include <mutex>

#include "Beadline/FilamentPreset.h"
#include "Beadline/PrintPreset.h"
#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterIndexEntry.h"
#include "Beadline/PrinterPreset.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/File.h"
#include "Plintor/JSONNode.h"
#include "Plintor/String.h"

namespace Kavro {

// Size and modification time of a file; `exists` false for anything that is not a file.
struct FileStamp {
    bool exists = false;
    u64 size = 0;
    i64 mtime_ns = 0;

    static FileStamp Of(const File& file);
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Parsed library files by full path. A file is read again when it is marked stale or its size
// or modification time changed. A file that does not parse, or has no text "name", is kept as
// a null entry so that its warning is written once per version of the file.
class ProfileFileCache {
public:
    // The parsed profile, or null (missing, unreadable or without a name).
    std::shared_ptr<const JSONNode> get(const File& file);
    void markStale(StringView full_path) { m_stale.insert(full_path); }
    bool isStale(StringView full_path) const { return m_stale.contains(full_path); }
    std::size_t size() const { return m_files.size(); }
    // The stamp the file had when it was last read or checked, or null.
    const FileStamp* knownStamp(StringView full_path) const;

private:
    struct Entry {
        std::shared_ptr<const JSONNode> node;
        FileStamp stamp;
    };
    Dictionary<String, Entry> m_files;
    HashSet<String> m_stale;
};

// A digest of the files a list was built from: paths with their sizes and modification times.
// Two independent 64-bit hashes, so a changed file changes the text.
class SourceDigest {
public:
    void add(StringView text);
    void add(StringView path, const FileStamp* stamp);  // null: missing
    String text() const;

private:
    // The bytes are taken eight at a time; `m_tail` holds the last incomplete word.
    void mixWord(u64 word);
    void addBytes(const char* data, std::size_t size);

    u64 m_fnv = 0xcbf29ce484222325ull;
    u64 m_mix = 0x243F6A8885A308D3ull;
    u64 m_count = 0;
    u64 m_tail = 0;
    u32 m_tail_bytes = 0;
};

// Writes one warning about a library file to the catalog's log.
void WarnAboutFile(const File& file, StringView reason);
void WarnAboutFile(StringView path, StringView reason);

// Everything the catalog keeps for the process. PrintProfileCatalog::ResetState replaces it.
struct CatalogState {
    // Machine profiles and printer presets.
    ProfileFileCache machine_files;
    Buffer<PrinterPreset> printer_presets;
    bool printers_loaded = false;
    HashSet<String> stale_vendors;
    u32 batch_depth = 0;
    bool cache_discarded = false;
    // While a full parse runs: where the machine parser records the files it read.
    SourceDigest* recording = nullptr;

    // Process and filament profiles and their presets.
    ProfileFileCache process_files;
    Buffer<PrintPreset> print_presets;
    bool prints_loaded = false;
    ProfileFileCache filament_files;
    Buffer<FilamentPreset> filament_presets;
    bool filaments_loaded = false;

    // The user's saved print profiles.
    Buffer<PrintProfile> user_prints;
    bool user_prints_valid = false;
    // User profile files named in the log as unreadable or damaged, with the version named.
    Dictionary<String, FileStamp> warned_profile_files;

    // The printer index and the profiles built for library printers.
    Buffer<PrinterIndexEntry> index;
    u32 library_count = 0;
    bool index_loaded = false;
    Dictionary<u32, PrinterProfile> printer_profiles;
};

// The catalog's state. Callers hold CatalogMutex().
CatalogState& State();

// Guards all catalog state; recursive because the catalog's members call one another.
std::recursive_mutex& CatalogMutex();
using CatalogLock = std::unique_lock<std::recursive_mutex>;

}  // namespace Kavro
