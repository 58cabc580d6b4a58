// Orca machine profiles: one printer preset per printer model of a vendor's "machine/" folder.
#include <cmath>
#include <limits>

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "OrcaFolderSupport.h"
#include "Plintor/ResourceResolver.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

// Resolved along "inherits" into the merged profile, in this order.
constexpr StringView kResolvedKeys[] = {
    "type",
    "name",
    "nozzle_diameter",
    "printable_area",
    "printable_height",
    "default_bed_type",
    "machine_start_gcode",
    "machine_end_gcode",
    "before_layer_change_gcode",
    "layer_change_gcode",
    "time_lapse_gcode",
    "change_filament_gcode",
    "machine_pause_gcode",
    "gcode_flavor",
    "printer_structure",
    "bed_model",
    "bed_texture",
};

// Never copied into extras: these and the resolved keys.
constexpr StringView kOwnKeys[] = {"inherits", "instantiation", "printer_model", "from",
                                   "setting_id"};

// Taken from the printer model's own profile when the variant's chain lacks them.
constexpr const char* kModelProfileKeys[] = {"default_bed_type", "bed_model", "bed_texture"};

// Keys found here are skipped when extras are collected. Resolved keys reach the preset through
// its own fields instead.
bool IsKnownKey(StringView key) {
    for (StringView known : kOwnKeys) {
        if (key == known) {
            return true;
        }
    }
    for (StringView known : kResolvedKeys) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

// A missing key leaves the field as it was, so a default or an earlier value survives.
void CopyText(const JSONNode& profile, const char* key, String& field) {
    if (const JSONNode* node = profile.get(key)) {
        field = node->valueText();
    }
}

bool IsDigitOrDot(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// A printer model and its variants, in the order they were met.
struct ModelVariants {
    String model;
    // The variants are in folder listing order and point into the OrcaFolder's nodes, so they are
    // valid only while that folder is alive.
    Buffer<const JSONNode*> variants;
};

}  // namespace

// Fills the preset from one merged machine profile. A profile without "type" is accepted, but one
// with another type, or without a name, is refused. The return value tells only whether the print
// volume is usable; the fields are filled either way.
bool PrintProfileCatalog::ParseOrcaPrinterProfile(const JSONNode& profile, const StringView& vendor,
                                                  PrinterPreset& preset) {
    if (const JSONNode* type = profile.get("type");
        type && !EqualsWord(type->valueText(), "machine")) {
        return false;
    }
    const JSONNode* name = profile.get("name");
    if (!name || name->valueText().empty()) {
        return false;
    }
    // Name and id start out as the profile name, and vendor as the folder vendor; the folder
    // reader later replaces all three.
    preset.name = name->valueText();
    preset.id = preset.name;
    preset.vendor = vendor;

    if (const JSONNode* nozzle = profile.get("nozzle_diameter")) {
        // Only the first element is read, so a per-extruder list such as ["0.6","0.6"] gives 0.6.
        const StringView text = FirstElementText(*nozzle);
        if (!text.empty()) {
            preset.nozzle_diameter = StringStream<double>::fromString(text);
        }
    }
    // Not a number, not finite or not positive: the common 0.4 mm nozzle.
    if (!std::isfinite(preset.nozzle_diameter) || preset.nozzle_diameter <= 0.0) {
        // The 0.4 fallback is applied even when the key is missing, since the preset's starting
        // value then goes through the same check.
        preset.nozzle_diameter = 0.4;
    }

    if (const JSONNode* area = profile.get("printable_area")) {
        // The extent of the points, whose lower corner is the origin of the printer's G-code:
        // delta printers centre their bed on 0. The area itself is kept as an extra (its shape
        // and origin), although it is a known key.
        preset.extras.emplace_back(String("printable_area"), FlattenProfileValue(*area));
        // The bounds start inverted at plus and minus infinity so that the first valid point sets
        // both limits. For example, corners (-100,-100) and (100,100) give 200 by 200.
        constexpr double kInf = std::numeric_limits<double>::infinity();
        double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
        for (const JSONNode& point : area->children()) {
            double x = 0.0, y = 0.0;
            if (!ParseAreaPoint(point.valueText(), x, y) || !std::isfinite(x) ||
                !std::isfinite(y)) {
                continue;
            }
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
        // When no point parsed, min_x is still infinity, so both sizes become 0 and the usability
        // check below refuses the profile.
        const bool any = min_x <= max_x;
        preset.machine_width = any ? max_x - min_x : 0.0;
        preset.machine_depth = any ? max_y - min_y : 0.0;
    }
    if (const JSONNode* height = profile.get("printable_height")) {
        // Any value here, including a non-finite one, is caught by the final check rather than
        // here.
        preset.machine_height = StringStream<double>::fromString(height->valueText());
    }
    preset.heated_bed = true;
    // Only a default_bed_type that is present and empty marks the bed as unheated; a missing key
    // keeps it heated.
    if (const JSONNode* bed = profile.get("default_bed_type"); bed && bed->valueText().empty()) {
        preset.heated_bed = false;
    }
    CopyText(profile, "machine_start_gcode", preset.start_gcode);
    CopyText(profile, "machine_end_gcode", preset.end_gcode);
    CopyText(profile, "bed_model", preset.bed_model_path);
    CopyText(profile, "bed_texture", preset.bed_texture_path);
    CopyText(profile, "before_layer_change_gcode", preset.before_layer_gcode);
    CopyText(profile, "layer_change_gcode", preset.layer_gcode);
    CopyText(profile, "time_lapse_gcode", preset.timelapse_gcode);
    CopyText(profile, "change_filament_gcode", preset.filament_change_gcode);
    CopyText(profile, "machine_pause_gcode", preset.pause_gcode);
    CopyText(profile, "gcode_flavor", preset.gcode_flavor);
    CopyText(profile, "printer_structure", preset.printer_structure);

    // All three dimensions must be finite and positive. A missing printable_area leaves width and
    // depth at the preset's starting values.
    const auto usable = [](double size) { return std::isfinite(size) && size > 0.0; };
    return usable(preset.machine_width) && usable(preset.machine_depth) &&
           usable(preset.machine_height);
}

// Derives a printer model name from a variant profile name by removing a nozzle suffix, given
// either in parentheses or as a trailing size word.
String PrintProfileCatalog::ModelNameFromProfileName(StringView name) {
    const u32 paren = name.lastIndexOf('(');
    // The last parenthesis counts only if the text from it onward mentions "nozzle". For example,
    // "Printer X (0.6 nozzle)" becomes "Printer X" once the spaces before the parenthesis are
    // trimmed.
    if (paren != StringView::npos && name.substr(paren).hasSubString("nozzle")) {
        u32 end = paren;
        while (end > 0 && name[end - 1] == ' ') {
            --end;
        }
        return name.substr(0, end);
    }
    const u32 nozzle = name.lastIndexOf(" nozzle");
    // A name without " nozzle", or one that begins with it, is returned whole.
    if (nozzle == StringView::npos || nozzle == 0) {
        return name;
    }
    // Step back over the spaces, one size token ("0.4") and the spaces before it. The token
    // must be a word of its own, so "X1 0.4 nozzle" keeps "X1".
    u32 end = nozzle;
    while (end > 0 && name[end - 1] == ' ') {
        --end;
    }
    u32 token = end;
    // The size token is made only of digits and dots. In "Printer X 0.4 nozzle" it is "0.4", and
    // the result is "Printer X".
    while (token > 0 && IsDigitOrDot(name[token - 1])) {
        --token;
    }
    // No token, or a token glued to a previous character, keeps the whole name. For example,
    // "X10.4 nozzle" stays unchanged because the token "10.4" follows 'X'.
    if (token == end || (token > 0 && name[token - 1] != ' ')) {
        return name;
    }
    while (token > 0 && name[token - 1] == ' ') {
        --token;
    }
    return name.substr(0, token);
}

// Narrows the first name to the leading whole words that every other name shares. Fewer than two
// names give an empty prefix.
String PrintProfileCatalog::CommonVendorPrefix(const Buffer<String>& names) {
    if (names.size() < 2) {
        return {};
    }
    String prefix = names[0];
    for (u32 i = 1; i < names.size(); ++i) {
        const StringView name = names[i];
        if (prefix.empty()) {
            continue;
        }
        u32 p = 0;
        while (p < prefix.size() && p < name.size() && prefix[p] == name[p]) {
            ++p;
        }
        // When the current name begins with the whole prefix, the prefix stays as it is.
        if (p == prefix.size()) {
            continue;
        }
        // For example, "Acme Mini" and "Acme Max" match up to p = 6. Stepping back over the
        // partial word "M" and then the space leaves "Acme". By contrast, "Acme Mini" and "Acmex"
        // share only the partial word "Acme", so nothing is left.
        if (p == 0) {
            return {};
        }
        // Drop the word that ends at p.
        while (p > 0 && prefix[p - 1] != ' ') {
            --p;
        }
        if (p == 0) {
            return {};
        }
        while (p > 0 && prefix[p - 1] == ' ') {
            --p;
        }
        if (p == 0) {
            return {};
        }
        prefix = prefix.substr(0, p);
    }
    return prefix;
}

// Chooses the variant shown as a model's default: the first variant, in listing order, whose first
// nozzle value reads exactly 0.4. If there is none, the first variant is used, and an empty list
// gives null.
const JSONNode* PrintProfileCatalog::PickDefaultVariant(const Buffer<const JSONNode*>& variants) {
    if (variants.empty()) {
        return nullptr;
    }
    for (const JSONNode* variant : variants) {
        const JSONNode* nozzle = variant->get("nozzle_diameter");
        if (!nozzle) {
            continue;
        }
        const StringView text = FirstElementText(*nozzle);
        if (!text.empty() && StringStream<double>::fromString(text) == 0.4) {
            return variant;
        }
    }
    return variants[0];
}

// Appends each unseen, non-empty, non-known key of one profile as an extra. Because collected is
// shared across calls, the profile visited first supplies a key's value.
void PrintProfileCatalog::CollectPrinterExtras(const JSONNode& node, PrinterPreset& preset,
                                               HashSet<StringView>& collected) {
    for (const JSONNode& child : node.children()) {
        const StringView key = child.name();
        // The set stores views of key text owned by the profile nodes, so those nodes must outlive
        // it.
        if (key.empty() || IsKnownKey(key) || !collected.insert(key)) {
            continue;
        }
        preset.extras.emplace_back(String(key), FlattenProfileValue(child));
    }
}

// Looks for "<name>_cover.png" in the vendor folder's listing. The built file name must be one
// plain component, so a name containing '/' finds nothing.
bool PrintProfileCatalog::FindCoverImage(const File& vendor_folder, const HashSet<String>& files,
                                         StringView name, PrinterPreset& preset) {
    if (name.empty()) {
        return false;
    }
    String file_name(name);
    file_name += "_cover.png";
    if (!IsSinglePathComponent(file_name) || !files.contains(file_name)) {
        return false;
    }
    File cover = vendor_folder;
    cover.appendPath(file_name);
    preset.icon_file_path = cover.getPath(PathPart::e_full);
    return true;
}

// Builds one preset per printer model of a vendor's machine folder. Profiles are grouped by model,
// one default variant is resolved along its inheritance chain, and the model profile supplies
// missing bed keys. Extras, cover image and bed files are then added.
Buffer<PrinterPreset> PrintProfileCatalog::ParseOrcaPrinterFolder(const File& folder,
                                                                  const StringView& vendor) {
    // The lock is held for the whole call because the file cache and the recording both belong to
    // the shared catalog state.
    CatalogLock lock(CatalogMutex());
    Buffer<PrinterPreset> result;
    CatalogState& state = State();
    ProfileFileCache& cache = state.machine_files;
    const File vendor_file = VendorFile(folder, vendor);
    if (!folder.exists()) {
        // Even without a machine folder, the vendor file's stamp is recorded when recording is on,
        // so the record still covers that file.
        if (state.recording && !vendor_file.empty()) {
            const FileStamp stamp = FileStamp::Of(vendor_file);
            state.recording->add(vendor_file.path(), &stamp);
        }
        return result;
    }
    const OrcaFolder profiles = OrcaFolder::Read(folder, cache, state.recording);
    const NameTable& table = profiles.table;
    const File vendor_folder = folder.getParentDirectory();

    String vendor_display;
    if (!vendor_file.empty()) {
        if (auto node = cache.get(vendor_file)) {
            vendor_display = (*node)["name"].valueText();
        }
        if (state.recording) {
            state.recording->add(vendor_file.path(), cache.knownStamp(vendor_file.path()));
        }
    }

    // Group the instantiable machine profiles by printer model.
    Buffer<ModelVariants> models;
    Dictionary<String, u32> model_slot;
    for (u32 i = 0; i < profiles.names.size(); ++i) {
        const JSONNode& profile = *profiles.nodes[i];
        // The type is looked up through the inheritance chain, so a profile that only inherits
        // "machine" is still counted.
        const JSONNode* type = FindInheritedValue(profile, table, "type", 0);
        if (!type || !EqualsWord(type->valueText(), "machine")) {
            continue;
        }
        // Profiles marked as not instantiable serve only as parents and get no preset of their
        // own.
        if (const JSONNode* inst = profile.get("instantiation");
            inst && EqualsWord(inst->valueText(), "false")) {
            continue;
        }
        const JSONNode* printer_model = profile.get("printer_model");
        if (printer_model) {
            const JSONNode* const* model_profile = table.get(printer_model->valueText());
            if (model_profile) {
                const JSONNode* tech = (*model_profile)->get("machine_tech");
                // A variant whose printer model profile declares SLA technology is skipped.
                if (tech && EqualsWord(tech->valueText(), "SLA")) {
                    continue;
                }
            }
        }
        // An explicit printer_model groups variants; without it, the model is derived from the
        // profile name, and an empty result drops the profile.
        String model = printer_model && !printer_model->valueText().empty()
                           ? printer_model->valueText()
                           : ModelNameFromProfileName(profiles.names[i]);
        if (model.empty()) {
            continue;
        }
        // A model seen for the first time takes the next slot, so models keep the order in which
        // they first appear in the listing.
        auto [slot, added] = model_slot.insert(model, models.size());
        if (added) {
            models.push_back({model, {}});
        }
        models[slot->second].variants.push_back(&profile);
    }

    String vendor_name = vendor_display;
    // The vendor name falls back in order: the vendor JSON's name, then the common prefix of the
    // model names, then the folder name.
    if (vendor_name.empty()) {
        Buffer<String> model_names;
        for (const ModelVariants& model : models) {
            model_names.push_back(model.model);
        }
        vendor_name = CommonVendorPrefix(model_names);
    }
    if (vendor_name.empty()) {
        vendor_name = vendor;
    }

    // Covers and bed files sit in the vendor folder: one listing serves every model.
    HashSet<String> vendor_files;
    // The vendor folder is listed only when some model will need it, and entries ending in '/' are
    // left out as folders.
    if (!models.empty()) {
        for (const File& file : vendor_folder.getChildren()) {
            if (!file.path().view().endsWith("/")) {
                vendor_files.insert(file.getPath(PathPart::e_name_and_extension));
            }
        }
    }
    for (const ModelVariants& model : models) {
        // Never null here, since every model was created together with at least one variant.
        const JSONNode* variant = PickDefaultVariant(model.variants);
        JSONNode merged;
        merged.makeObject();
        for (StringView key : kResolvedKeys) {
            // Each key takes the nearest value along the variant's inheritance chain, so the
            // variant overrides its ancestors.
            if (const JSONNode* value = FindInheritedValue(*variant, table, key, 0)) {
                merged.set(key, *value);
            }
        }
        const JSONNode* model_profile = nullptr;
        if (const JSONNode* printer_model = variant->get("printer_model")) {
            if (const JSONNode* const* found = table.get(printer_model->valueText())) {
                model_profile = *found;
            }
        }
        if (model_profile) {
            for (const char* key : kModelProfileKeys) {
                const JSONNode* value = model_profile->get(key);
                // The model profile fills only the bed keys that the chain left unset.
                if (value && !merged.hasNode(key)) {
                    merged.set(key, *value);
                }
            }
        }
        PrinterPreset preset;
        // When the print volume is unusable, the model is warned about under the variant's file
        // and gets no preset.
        if (!ParseOrcaPrinterProfile(merged, vendor, preset)) {
            WarnAboutFile(profiles.pathOf(*variant),
                          "no printer: its print volume is missing, empty or not finite");
            continue;
        }
        // The preset is named after the model, not after the chosen variant.
        preset.name = model.model;
        preset.id = model.model;
        preset.printer_model = model.model;
        preset.vendor = vendor_name;

        // Extras: the variant, its ancestors, then the model profile; the nearest value wins.
        HashSet<StringView> collected;  // names held by the profiles of this folder
        // The order of these calls sets precedence: the variant's keys win over its ancestors',
        // and those win over the model profile's.
        CollectPrinterExtras(*variant, preset, collected);
        profiles.forEachAncestor(*variant, [&](const JSONNode& ancestor) {
            CollectPrinterExtras(ancestor, preset, collected);
            return true;
        });
        if (model_profile) {
            CollectPrinterExtras(*model_profile, preset, collected);
        }

        // Cover image: the model's, else the nearest ancestor's by name.
        if (!FindCoverImage(vendor_folder, vendor_files, model.model, preset)) {
            const JSONNode* current = variant;
            // The walk is bounded by the inheritance depth limit. Each step first tries the parent
            // name as a cover, and then climbs only if that name is a profile of this folder.
            for (u32 depth = 0; depth < kMaxInheritDepth; ++depth) {
                const JSONNode* inherits = current->get("inherits");
                if (!inherits) {
                    break;
                }
                if (FindCoverImage(vendor_folder, vendor_files, inherits->valueText(), preset)) {
                    break;
                }
                const JSONNode* const* parent = table.get(inherits->valueText());
                if (!parent) {
                    break;
                }
                current = *parent;
            }
        }

        // Each bed path from the profile becomes a full path inside the vendor folder, or empty
        // when the file is missing or the path is refused.
        for (String* path : {&preset.bed_model_path, &preset.bed_texture_path}) {
            *path =
                ResolveVendorFile(vendor_folder, vendor_files, *path, profiles.pathOf(*variant));
        }
        result.push_back(std::move(preset));
    }
    return result;
}

void PrintProfileCatalog::ParseOrcaPrinterRoot(const File& root, Buffer<PrinterPreset>& list) {
    // Each vendor directory's "machine/" subfolder adds its presets to the list in listing order;
    // a missing root adds nothing.
    ForEachVendorFolder(root, "machine/", [&](const File& folder, const String& vendor) {
        list.append(ParseOrcaPrinterFolder(folder, vendor));
    });
}

}  // namespace Kavro
