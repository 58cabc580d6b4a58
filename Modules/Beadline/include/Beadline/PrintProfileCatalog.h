#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrinterPreset.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/File.h"
#include "Plintor/JSONNode.h"
#include "Plintor/Log.h"
#include "Plintor/String.h"

namespace Kavro {

// The printer, print and filament presets of the Orca profile library (the folder
// "orca_profiles/" of the program resources and the folders slicer backends bring), and the
// user's own profiles. Every member is static; the state lives for the whole process.
//
// Library files are untrusted: a file that is too large, malformed or inconsistent is skipped
// with one warning (level 50) in the catalog's log, and nothing is written outside the library.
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

    // --- User profiles ------------------------------------------------------------------------
    // Reads the user's saved printer profile of that title; false when it cannot be read.
    static bool LoadPrinter(StringView title, PrinterProfile& profile);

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
};

}  // namespace Kavro
