#pragma once

#include <functional>

#include "Beadline/BeadlineExport.h"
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
#include "Plintor/Log.h"
#include "Plintor/String.h"

namespace Kavro {

class ResourceBase;

// The files a printer's definition (".def") names, by section.
struct BEADLINE_EXPORT PrinterDefBundle {
    Buffer<String> machineFiles;
    Buffer<String> bedFiles;
    Buffer<String> filamentFiles;
    Buffer<String> processFiles;
};

// The printer, print and filament presets of the Orca profile library (the folder
// "orca_profiles/" of the program resources and the folders slicer backends bring), and the
// user's own profiles. Every member is static; the state lives for the whole process.
//
// Library files are untrusted: a file that is too large, malformed or inconsistent is skipped
// with one warning (level 50) in the catalog's log, and nothing is written outside the library.
//
// Threads: one recursive mutex guards all catalog state, so any thread may call any member.
// The callbacks of the asynchronous loaders run without that lock held, exactly once per call,
// either before the loader returns (everything local) or later on a worker thread of the
// resource resolver.
class BEADLINE_EXPORT PrintProfileCatalog {
public:
    PrintProfileCatalog() = delete;

    // Profile name to the whole profile, for "inherits" lookups inside one folder.
    using NameTable = Dictionary<String, const JSONNode*>;

    // Library files larger than this are refused.
    static constexpr u64 kMaxProfileFileBytes = u64(16) << 20;
    // Parents searched along "inherits" (the profile itself is depth 0).
    static constexpr u32 kMaxInheritDepth = 16;

    // --- Library locations ---------------------------------------------------------------
    // <program resources>/orca_profiles/ (a new File on every call).
    static File OrcaProfilesFolder();
    // Server addresses of the library's manifest and printer index, fixed at their first use
    // (empty when no resource server is configured).
    static const StringView& OrcaProfilesManifestUrl();
    static const StringView& OrcaProfilesIndexUrl();
    // The address of a printer's definition file beside the printer index ("" offline).
    static String OrcaProfilesDefUrl(u32 id);
    // Stores a downloaded library file under the library root (missing folders are made). The
    // path must be a plain relative path; false for an unsafe path, empty content or a failed
    // write, which leaves any old file as it was.
    static bool WriteOrcaProfileFile(const StringView& relative_path, const StringView& content);

    // --- Printer presets --------------------------------------------------------------------
    // Fills the preset from one profile whose inherited keys are already merged in. True when
    // it is a machine profile with a name and a finite print volume.
    static bool ParseOrcaPrinterProfile(const JSONNode& profile, const StringView& vendor,
                                        PrinterPreset& preset);
    // One preset per printer model of a vendor's "machine/" folder.
    static Buffer<PrinterPreset> ParseOrcaPrinterFolder(const File& folder,
                                                        const StringView& vendor);
    // Every printer preset of the backends' folders and the library (a copy of the cached list).
    static Buffer<PrinterPreset> LoadPrinterPresets();

    // Brackets a change of many library files: invalidations inside only collect what is
    // stale; the end of the outermost batch discards "preset_index.json".
    static void beginBatchUpdate();
    static void endBatchUpdate();

    // Tells the catalog that a file of the library changed (a path relative to the library root,
    // such as "Vendor/machine/Name.json"): the presets that depend on it are built again.
    static void MarkProfileFileDirty(StringView path);

    // --- Print and filament presets ------------------------------------------------------
    static bool ParseOrcaPrintProfile(const JSONNode& node, const StringView& vendor,
                                      PrintPreset& out);
    static Buffer<PrintPreset> ParseOrcaPrintFolder(const File& folder, const StringView& vendor);
    // Every print preset of the backends' folders and the library, with compatible models.
    static Buffer<PrintPreset> LoadPrintPresets();
    // The print presets for a printer model (those for every printer included).
    static Buffer<PrintPreset> LoadCompatiblePrints(const String& printer_model);

    static bool ParseOrcaFilamentProfile(const JSONNode& node, const StringView& vendor,
                                         FilamentPreset& out);
    static Buffer<FilamentPreset> ParseOrcaFilamentFolder(const File& folder,
                                                          const StringView& vendor);
    static Buffer<FilamentPreset> LoadFilamentPresets();
    static Buffer<FilamentPreset> LoadCompatibleFilaments(const String& printer_model);

    // --- User profiles ------------------------------------------------------------------------
    // The user's saved print profiles, read once (SavePrint and DeletePrint read them again).
    // The reference stays valid until the list is read again.
    static const Buffer<PrintProfile>& Prints();
    // Read the user's saved profile of that title; false when there is none, it cannot be read,
    // or the file of that title holds another profile.
    static bool LoadPrinter(StringView title, PrinterProfile& profile);
    static bool LoadPrint(StringView title, PrintProfile& profile);
    // Reads a user printer of the index from the file it was listed from (two files may hold
    // one title); false for a library printer or a file that cannot be read.
    static bool LoadPrinter(const PrinterIndexEntry& entry, PrinterProfile& profile);
    // Write the profile to the user's file it was read from while that holds its title (a copy
    // made by hand stays its own profile), else to the file of its title. False (and logged at
    // level 150) for an empty title, a file name longer than file systems take, a file of that
    // name that holds another profile or cannot be read, or a failed write; `failure` then says
    // why, in words that follow "it was not saved: ".
    static bool SavePrinter(PrinterProfile& profile);
    static bool SavePrinter(PrinterProfile& profile, String& failure);
    static bool SavePrint(PrintProfile& profile);
    // Delete the file of that title; false (and logged) when it is missing, holds another
    // profile or cannot be deleted.
    static bool DeletePrinter(StringView title);
    static bool DeletePrint(StringView title);
    // Deletes a user printer of the index: the file it was listed from, unless that file now
    // holds another title. False (and logged) otherwise, and for a library printer; `failure`
    // then says why, in words that follow "it was not deleted: ". A file gone or holding
    // another title since the index was read also has the index built again.
    static bool DeletePrinter(const PrinterIndexEntry& entry, String& failure);

    // --- Printer index and loading ------------------------------------------------------------
    // Ids in "printers.idx" above this are refused.
    static constexpr u32 kMaxLibraryId = 1000000;
    static constexpr u64 kMaxIndexBytes = u64(16) << 20;
    static constexpr u64 kMaxDefBytes = u64(1) << 20;

    // The library's printers (slot = id; empty titles are empty slots), then the user's printers.
    // The reference stays valid until the index is built again (Rebuild, a saved or deleted
    // printer profile).
    static const Buffer<PrinterIndexEntry>& Printers();
    static const PrinterIndexEntry* FindPrinter(u32 id);
    // The id of the first printer of that title, or PrinterIndexEntry::kNoID.
    static u32 FindPrinterIdByTitle(StringView title);
    // "orca_profiles/<vendor>/<title>_cover.png", or "" when the vendor or the title cannot be
    // part of a path.
    static String IconResourcePath(const PrinterIndexEntry& entry);
    // Builds the index at once from the file (the library's "printers.idx" when it is empty).
    static void Rebuild(const File& index_file);
    // Told (on the caller's thread, without the catalog's lock) after the index was built again
    // or a saved or deleted printer profile changed it: ids may then name other printers.
    static ResourceBase& PrintersChanged();
    // The sections of a printer definition file.
    static PrinterDefBundle ParsePrinterDef(StringView text);

    using PrinterCallback = std::function<void(bool ok, const PrinterProfile& profile)>;
    using PrintsCallback = std::function<void(bool ok, const Buffer<PrintPreset>& presets)>;
    using FilamentsCallback = std::function<void(bool ok, const Buffer<FilamentPreset>& presets)>;
    // The full profile of a printer of the index (see the class comment for the callback).
    static void LoadPrinter(u32 id, PrinterCallback callback);
    // The print and filament presets compatible with a printer, its files fetched first.
    static void LoadCompatibleWith(const PrinterIndexEntry& entry, PrintsCallback callback);
    static void LoadFilamentsFor(const PrinterIndexEntry& entry, FilamentsCallback callback);

    // --- Process-wide state ---------------------------------------------------------------
    // Where the catalog writes its messages: the "Printer" log of the catalog unless another
    // log was set.
    static LogPtr Log();
    static void SetLog(LogPtr log);
    // Forgets every list, cache and flag, as at start (tests, benchmarks).
    static void ResetState();

private:
    friend class PrintProfileCatalogTestAccess;

    // Inherited values.
    static const JSONNode* FindInheritedValue(const JSONNode& node, const NameTable& table,
                                              StringView key, u32 depth);
    static String FlattenProfileValue(const JSONNode& node);
    static StringView FirstElementText(const JSONNode& node);
    static bool ParseAreaPoint(StringView text, double& x, double& y);
    static bool EqualsWord(StringView text, const char* word);

    // Machine profiles.
    static void ParseOrcaPrinterRoot(const File& root, Buffer<PrinterPreset>& list);
    static String ModelNameFromProfileName(StringView name);
    static String CommonVendorPrefix(const Buffer<String>& names);
    static const JSONNode* PickDefaultVariant(const Buffer<const JSONNode*>& variants);
    static void CollectPrinterExtras(const JSONNode& node, PrinterPreset& preset,
                                     HashSet<StringView>& collected);
    // `files`: the names of the files in the vendor folder.
    static bool FindCoverImage(const File& vendor_folder, const HashSet<String>& files,
                               StringView name, PrinterPreset& preset);

    // Printer preset cache.
    static void InvalidatePrinterPresetCache(StringView path);
    static void InvalidatePrintPresetCache(const StringView& path);
    static void InvalidateFilamentPresetCache(const StringView& path);

    // Process and filament folders share one parser.
    template <class Preset>
    static Buffer<Preset> ParseOrcaPresetFolder(const File& folder, const StringView& vendor);
    static void ParseOrcaPrintRoot(const File& root, Buffer<PrintPreset>& list);
    static void ParseOrcaFilamentRoot(const File& root, Buffer<FilamentPreset>& list);
    static void CollectPrintExtras(const JSONNode& node, PrintPreset& preset,
                                   HashSet<StringView>& seen);
    static void CollectFilamentExtras(const JSONNode& node, FilamentPreset& preset,
                                      HashSet<StringView>& seen);
};

}  // namespace Kavro
