// Orca process and filament folders: the twin parsers, the library-wide lists with their
// compatible printer models, and their invalidation.
#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/SlicerBackendFactory.h"
#include "CatalogState.h"
#include "OrcaFolderSupport.h"
#include "Plintor/ResourceResolver.h"

namespace Kavro {

namespace {

// Per-preset traits used by the folder parser. They give the expected "type" text, the keys
// resolved through inheritance and handed to Parse, the keys kept out of extras, the file cache
// and the parser. Only PrintPreset and FilamentPreset have specializations, so any other Preset
// fails to compile.
template <class Preset>
struct PresetKind;

template <>
struct PresetKind<PrintPreset> {
    static constexpr StringView kType = "process";
    static constexpr StringView kFolder = "process/";
    // Each key is looked up along the inherits chain, copied into the flat object given to Parse,
    // and also kept out of extras.
    static constexpr StringView kResolved[] = {
        "type",
        "name",
        "layer_height",
        "initial_layer_print_height",
        "wall_loops",
        "top_shell_layers",
        "bottom_shell_layers",
        "sparse_infill_density",
        "sparse_infill_pattern",
        "outer_wall_speed",
        "inner_wall_speed",
        "sparse_infill_speed",
        "travel_speed",
        "initial_layer_speed",
        "enable_support",
        "compatible_printers",
        "compatible_printers_condition",
    };
    // Never copied into extras: these and the resolved keys.
    static constexpr StringView kOwn[] = {"inherits", "instantiation", "from", "setting_id"};
    // The shared CatalogState cache that OrcaFolder::Read uses for this kind's files.
    // InvalidatePrintPresetCache marks paths stale in it.
    static ProfileFileCache& Cache() { return State().process_files; }
    static bool Parse(const JSONNode& node, const StringView& vendor, PrintPreset& out) {
        return PrintProfileCatalog::ParseOrcaPrintProfile(node, vendor, out);
    }
};

template <>
struct PresetKind<FilamentPreset> {
    static constexpr StringView kType = "filament";
    static constexpr StringView kFolder = "filament/";
    static constexpr StringView kResolved[] = {
        "type",
        "name",
        "filament_type",
        "filament_vendor",
        "nozzle_temperature",
        "hot_plate_temp",
        "textured_plate_temp",
        "cool_plate_temp",
        "eng_plate_temp",
        "filament_flow_ratio",
        "compatible_printers",
        "compatible_printers_condition",
    };
    // Filament profiles also keep filament_id out of extras.
    static constexpr StringView kOwn[] = {"inherits", "instantiation", "from", "setting_id",
                                          "filament_id"};
    static ProfileFileCache& Cache() { return State().filament_files; }
    static bool Parse(const JSONNode& node, const StringView& vendor, FilamentPreset& out) {
        return PrintProfileCatalog::ParseOrcaFilamentProfile(node, vendor, out);
    }
};

// Copies each named child that is neither an own key nor a resolved key into extras, with its
// value flattened to text. `seen` is shared across calls and holds views into the nodes, so the
// nodes must outlive it. The first node to supply a key wins, and since the profile is passed
// before its ancestors, a variant's value shadows its parents'.
template <class Preset>
void CollectExtras(const JSONNode& node, Preset& preset, HashSet<StringView>& seen) {
    for (const JSONNode& child : node.children()) {
        const StringView key = child.name();
        if (key.empty()) {
            continue;
        }
        bool known = false;
        for (StringView k : PresetKind<Preset>::kOwn) {
            known = known || key == k;
        }
        for (StringView k : PresetKind<Preset>::kResolved) {
            known = known || key == k;
        }
        // The insert result gates the copy, so a key already taken from a nearer node is skipped.
        if (!known && seen.insert(key)) {
            preset.extras.emplace_back(String(key), FlattenJSONValue(child));
        }
    }
}

// A printer name ("Maker 2T 0.5 nozzle") mentions a model ("Maker 2T") when the model is
// followed by the end, a space or "(": "Maker 2" is not mentioned by it.
bool NameMentionsModel(StringView name, StringView model) {
    // Every occurrence is tried, resuming at at + 1. Name "Maker 2T 0.5" with model "Maker 2": at
    // = 0, end = 7, name[7] = 'T', and no later match, so false. With model "Maker 2T": end = 8,
    // name[8] = ' ', so true.
    for (u32 at = name.indexOf(model); at != StringView::npos; at = name.indexOf(model, at + 1)) {
        const u32 end = at + model.size();
        if (end == name.size() || name[end] == ' ' || name[end] == '(') {
            return true;
        }
    }
    return false;
}

// Appends to each preset's compatible_printer_models the distinct printer_model values of printers
// it names or matches by condition token. Printers with an empty model are ignored. `added`
// deduplicates only within this call and views the printers' strings, so `printers` must stay
// alive until the loop ends.
template <class Preset>
void ResolveCompatibleModels(Buffer<Preset>& presets, const Buffer<PrinterPreset>& printers) {
    for (Preset& preset : presets) {
        HashSet<StringView> added;
        const auto add = [&](const String& model) {
            if (added.insert(StringView(model))) {
                preset.compatible_printer_models.push_back(model);
            }
        };
        // Adds the printers' models that `matches`.
        const auto add_matching = [&](const auto& matches) {
            for (const PrinterPreset& printer : printers) {
                if (!printer.printer_model.empty() && matches(printer.printer_model)) {
                    add(printer.printer_model);
                }
            }
        };
        for (const String& name : preset.compatible_printers) {
            add_matching([&](const String& model) { return NameMentionsModel(name, model); });
        }
        for (const String& token : preset.condition_tokens) {
            // This is a plain substring test: token "2T" matches both "Maker 2T" and "Maker 2TX".
            add_matching([&](const String& model) { return model.view().hasSubString(token); });
        }
    }
}

// Returns copies of presets usable with `model`. These are presets with no compatible_printers and
// no condition tokens, which apply to every printer, plus those whose resolved models contain
// `model` exactly. An empty model returns nothing, even the presets for every printer.
template <class Preset>
Buffer<Preset> CompatibleWith(const Buffer<Preset>& presets, const String& model) {
    Buffer<Preset> result;
    if (model.empty()) {
        return result;
    }
    for (const Preset& preset : presets) {
        const bool for_all = preset.compatible_printers.empty() && preset.condition_tokens.empty();
        if (for_all || preset.compatible_printer_models.contains(model)) {
            result.push_back(preset);
        }
    }
    return result;
}

// `path` is taken relative to the library's profiles folder, and the joined full path is what gets
// marked stale.
void MarkStale(ProfileFileCache& cache, StringView path) {
    File full = PrintProfileCatalog::OrcaProfilesFolder();
    full.append(path);
    cache.markStale(full.getPath(PathPart::e_full));
}

}  // namespace

// Holds CatalogMutex for the whole parse, even though LoadPrintPresets and LoadFilamentPresets
// reach here through LoadAll while already holding it. A folder that does not exist gives an empty
// list. Each profile goes through four steps: a type test, an instantiation test, parsing of a
// flat object built from the resolved keys, and collection of extras. A profile that fails any of
// the first three is skipped without error.
template <class Preset>
Buffer<Preset> PrintProfileCatalog::ParseOrcaPresetFolder(const File& folder,
                                                          const StringView& vendor) {
    using Kind = PresetKind<Preset>;
    CatalogLock lock(CatalogMutex());
    Buffer<Preset> result;
    if (!folder.exists()) {
        return result;
    }
    const OrcaFolder profiles = OrcaFolder::Read(folder, Kind::Cache());
    for (u32 i = 0; i < profiles.names.size(); ++i) {
        const JSONNode& profile = *profiles.nodes[i];
        // "type" along "inherits": many variants keep only their parents'.
        const JSONNode* type = FindInheritedValue(profile, profiles.table, "type", 0);
        if (!type || type->valueText() != Kind::kType) {
            continue;
        }
        // Only a missing instantiation key or one equal to "true" lets the profile through;
        // "false" skips it.
        if (const JSONNode* inst = profile.get("instantiation");
            inst && !EqualsWord(inst->valueText(), "true")) {
            continue;
        }
        // Parse sees only the resolved keys, each found along the inherits chain, so a variant
        // that sets just layer_height still gets values inherited from its parents.
        JSONNode flat;
        flat.makeObject();
        for (StringView key : Kind::kResolved) {
            if (const JSONNode* value = FindInheritedValue(profile, profiles.table, key, 0)) {
                flat.set(key, *value);
            }
        }
        Preset preset;
        if (!Kind::Parse(flat, vendor, preset)) {
            continue;
        }
        HashSet<StringView> seen;
        CollectExtras(profile, preset, seen);
        // Ancestors come after the profile itself, so through `seen` the profile's own extras
        // shadow inherited ones. The visitor returns true for every ancestor.
        profiles.forEachAncestor(profile, [&](const JSONNode& ancestor) {
            CollectExtras(ancestor, preset, seen);
            return true;
        });
        result.push_back(std::move(preset));
    }
    return result;
}

Buffer<PrintPreset> PrintProfileCatalog::ParseOrcaPrintFolder(const File& folder,
                                                              const StringView& vendor) {
    return ParseOrcaPresetFolder<PrintPreset>(folder, vendor);
}

Buffer<FilamentPreset> PrintProfileCatalog::ParseOrcaFilamentFolder(const File& folder,
                                                                    const StringView& vendor) {
    return ParseOrcaPresetFolder<FilamentPreset>(folder, vendor);
}

void PrintProfileCatalog::CollectPrintExtras(const JSONNode& node, PrintPreset& preset,
                                             HashSet<StringView>& seen) {
    CollectExtras(node, preset, seen);
}

void PrintProfileCatalog::CollectFilamentExtras(const JSONNode& node, FilamentPreset& preset,
                                                HashSet<StringView>& seen) {
    CollectExtras(node, preset, seen);
}

// Presets from every vendor's "process/" folder under `root` are appended in turn. The vendor name
// becomes each preset's vendor, and same-named presets from different vendors are all kept.
void PrintProfileCatalog::ParseOrcaPrintRoot(const File& root, Buffer<PrintPreset>& list) {
    ForEachVendorFolder(root, "process/", [&](const File& folder, const String& vendor) {
        list.append(ParseOrcaPrintFolder(folder, vendor));
    });
}

void PrintProfileCatalog::ParseOrcaFilamentRoot(const File& root, Buffer<FilamentPreset>& list) {
    ForEachVendorFolder(root, "filament/", [&](const File& folder, const String& vendor) {
        list.append(ParseOrcaFilamentFolder(folder, vendor));
    });
}

namespace {

// Backend folders first, then the library's presets by name over them.
template <class Preset, class ParseRoot>
Buffer<Preset> LoadAll(ParseRoot parse_root) {
    Buffer<Preset> all;
    // Null backend entries are skipped.
    for (SlicerBackend* backend : SlicerBackendFactory::allBackends()) {
        if (backend) {
            parse_root(backend->bundledProfilesFolder(), all);
        }
    }
    Buffer<Preset> local;
    parse_root(PrintProfileCatalog::OrcaProfilesFolder(), local);
    MergeByName(all, std::move(local));
    // Models are resolved after merging, against the printer list loaded with CatalogMutex still
    // held.
    ResolveCompatibleModels(all, PrintProfileCatalog::LoadPrinterPresets());
    return all;
}

}  // namespace

// Parses everything once and caches it until InvalidatePrintPresetCache clears prints_loaded. Each
// call returns a copy of the cached list.
Buffer<PrintPreset> PrintProfileCatalog::LoadPrintPresets() {
    CatalogLock lock(CatalogMutex());
    CatalogState& state = State();
    if (!state.prints_loaded) {
        state.print_presets = LoadAll<PrintPreset>(&ParseOrcaPrintRoot);
        state.prints_loaded = true;
    }
    return state.print_presets;
}

Buffer<FilamentPreset> PrintProfileCatalog::LoadFilamentPresets() {
    CatalogLock lock(CatalogMutex());
    CatalogState& state = State();
    if (!state.filaments_loaded) {
        state.filament_presets = LoadAll<FilamentPreset>(&ParseOrcaFilamentRoot);
        state.filaments_loaded = true;
    }
    return state.filament_presets;
}

Buffer<PrintPreset> PrintProfileCatalog::LoadCompatiblePrints(const String& printer_model) {
    CatalogLock lock(CatalogMutex());
    // The result is discarded; this only ensures the cache is filled. Holding the lock across both
    // steps keeps another thread from replacing print_presets between loading and filtering.
    LoadPrintPresets();
    return CompatibleWith(State().print_presets, printer_model);
}

Buffer<FilamentPreset> PrintProfileCatalog::LoadCompatibleFilaments(const String& printer_model) {
    CatalogLock lock(CatalogMutex());
    LoadFilamentPresets();
    return CompatibleWith(State().filament_presets, printer_model);
}

// Empty paths and paths rejected by IsSafeResourcePath are ignored, leaving the loaded flag set.
// Otherwise the next LoadPrintPresets rebuilds the whole list, not just this file.
void PrintProfileCatalog::InvalidatePrintPresetCache(const StringView& path) {
    if (path.empty() || !ResourceResolver::IsSafeResourcePath(path)) {
        return;
    }
    CatalogLock lock(CatalogMutex());
    State().prints_loaded = false;
    MarkStale(State().process_files, path);
}

void PrintProfileCatalog::InvalidateFilamentPresetCache(const StringView& path) {
    if (path.empty() || !ResourceResolver::IsSafeResourcePath(path)) {
        return;
    }
    CatalogLock lock(CatalogMutex());
    State().filaments_loaded = false;
    MarkStale(State().filament_files, path);
}

}  // namespace Kavro
