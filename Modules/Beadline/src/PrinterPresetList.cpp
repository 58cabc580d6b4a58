// The process-wide list of printer presets: built from the library, kept in "preset_index.json",
// refreshed by vendor inside a batch.
#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "OrcaFolderSupport.h"
#include "Plintor/FileResource.h"
#include "Plintor/ResourceResolver.h"
#include "PrinterPresetCacheFile.h"

namespace Kavro {

namespace {

// Each preset of `update` replaces the first of `list` with the same name, or is appended.
void MergeByName(Buffer<PrinterPreset>& list, Buffer<PrinterPreset>&& update) {
    // The scan is linear for each incoming preset. Only the first same-named entry of `list` is
    // replaced. Two presets named "A" in `update`, with none in `list`: the first is appended and
    // the second then replaces it.
    for (PrinterPreset& preset : update) {
        bool replaced = false;
        for (PrinterPreset& existing : list) {
            if (existing.name == preset.name) {
                existing = std::move(preset);
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            list.push_back(std::move(preset));
        }
    }
}

}  // namespace

// Tries four sources in order: the list already in memory, the cache file (only outside a batch),
// a re-parse of just the stale vendors (only inside a batch), and a full parse. Each path sets
// `printers_loaded`, and the caller gets its own copy of the list.
Buffer<PrinterPreset> PrintProfileCatalog::LoadPrinterPresets() {
    CatalogState& state = State();
    if (state.printers_loaded) {
        return state.printer_presets;
    }
    const Buffer<File> roots = PrinterPresetRoots();
    // The fingerprint is built from the roots on every attempt, so a changed file on disk makes
    // the read fail and falls through to parsing.
    if (state.batch_depth == 0 && PrinterPresetCacheFile().isFile()) {
        Buffer<PrinterPreset> cached;
        if (ReadPrinterPresetCache(PrinterSourcesFingerprint(roots), cached)) {
            state.printer_presets = std::move(cached);
            state.printers_loaded = true;
            // Reset so that a later invalidation deletes this file again.
            state.cache_discarded = false;
            return state.printer_presets;
        }
    }

    // Needs an earlier full list to merge into. Each stale vendor's "machine/" folder is parsed
    // again and merged by name into a copy, which then replaces the state.
    if (state.batch_depth > 0 && !state.printer_presets.empty() && !state.stale_vendors.empty()) {
        Buffer<PrinterPreset> list = state.printer_presets;
        const File library = OrcaProfilesFolder();
        for (const String& vendor : state.stale_vendors) {
            File folder = library;
            folder.appendPath(vendor);
            folder.appendPath("machine/");
            MergeByName(list, ParseOrcaPrinterFolder(folder, vendor));
        }
        state.stale_vendors.clear();
        state.printer_presets = std::move(list);
        state.printers_loaded = true;
        return state.printer_presets;
    }

    // Backend folders first; the library's presets replace theirs by name. The parse records
    // the stamps of what it reads: a file that changes from here on makes the next start parse
    // again.
    SourceDigest digest;
    // While this points at `digest`, the parser adds the stamps of what it reads; it is cleared
    // before the merge.
    state.recording = &digest;
    Buffer<PrinterPreset> list;
    // Stops before the last root, which is the library and is parsed on its own below.
    for (u32 i = 0; i + 1 < roots.size(); ++i) {
        AddRootToDigest(digest, roots[i]);
        ParseOrcaPrinterRoot(roots[i], list);
    }
    Buffer<PrinterPreset> library;
    AddRootToDigest(digest, roots.back());
    ParseOrcaPrinterRoot(roots.back(), library);
    state.recording = nullptr;
    // The library goes last, so its presets win: a backend preset "X" and a library preset "X"
    // leave only the library's.
    MergeByName(list, std::move(library));
    state.printer_presets = std::move(list);
    state.printers_loaded = true;
    state.stale_vendors.clear();
    // Inside a batch nothing is written; endBatchUpdate deletes the file instead.
    if (state.batch_depth == 0) {
        WritePrinterPresetCache(state.printer_presets, digest.text());
    }
    return state.printer_presets;
}

// `path` is relative to the library folder. The vendor is its first component, or the file name
// without ".json": "Acme/machine/M1.json" and "Acme.json" both give "Acme". The size check needs
// at least one character before ".json", so ".json" alone names no vendor.
void PrintProfileCatalog::InvalidatePrinterPresetCache(StringView path) {
    if (path.empty()) {
        return;
    }
    if (!ResourceResolver::IsSafeResourcePath(path)) {
        WarnAboutFile(path, "not a plain path inside the library; not invalidated");
        return;
    }
    CatalogState& state = State();
    File full = OrcaProfilesFolder();
    full.append(path);
    state.machine_files.markStale(full.getPath(PathPart::e_full));

    StringView vendor;
    const u32 slash = path.indexOf('/');
    if (slash != StringView::npos) {
        vendor = path.substr(0, slash);
    } else if (path.size() >= 6 && path.endsWith(".json")) {
        vendor = path.substr(0, path.size() - 5);
    }
    if (!vendor.empty()) {
        state.stale_vendors.insert(vendor);
    }
    // Forces the next LoadPrinterPresets to leave its in-memory shortcut.
    state.printers_loaded = false;
    if (state.batch_depth == 0) {
        DiscardPrinterPresetCache();
    }
}

// Batches nest; only the outermost end has an effect.
void PrintProfileCatalog::beginBatchUpdate() {
    ++State().batch_depth;
}

// An unmatched end at depth zero is ignored. When the last batch closes, the cache file is deleted
// rather than rewritten, so a new one is written only after the next full parse outside a batch.
void PrintProfileCatalog::endBatchUpdate() {
    CatalogState& state = State();
    if (state.batch_depth == 0) {
        return;
    }
    if (--state.batch_depth == 0) {
        DiscardPrinterPresetCache();
    }
}

}  // namespace Kavro
