/*
 * Serializes PrintSettings, a printer profile, a print profile and a list of filaments, to and
 * from one flat JSON object. VisitKeys names every scalar key once, and both toJSONNode and
 * fromJSONNode run through it, so a field added there is written and read alike. Extras go under
 * "printer_extras" and "print_extras", and filaments under "filament_<i>" next to
 * "filament_count". The recent-profile options are registered with the user options at most once
 * per process. syncFilamentsToExtruderCount grows or shrinks the filament list to fit the
 * printer's extruder count.
 */
#include "Beadline/PrintSettings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "SettingsJSON.h"

namespace Kavro {

using namespace SettingsJSON;

namespace {

// Every scalar key of the JSON form, in the order written. The printer's three names shared
// with the print profile carry "printer_". Keys after "prime_tower_position_y" hold what a
// slice also needs: the printer's G-code and kinematics and the print's calibrated values.
template <class Settings, class F>
void VisitKeys(Settings& s, F&& f) {
    // Templated on Settings so the same list serves the const object when writing and the mutable
    // one when reading; f gets each key with a reference to its field.
    auto& printer = s.printer;
    auto& print = s.print;
    f("printer_title", printer.title);
    f("printer_vendor", printer.vendor);
    f("machine_width", printer.machine_width);
    f("machine_depth", printer.machine_depth);
    f("machine_height", printer.machine_height);
    f("machine_nozzle_size", printer.machine_nozzle_size);
    f("material_diameter", printer.material_diameter);
    f("machine_extruder_count", printer.machine_extruder_count);
    f("printer_material_print_temperature", printer.material_print_temperature);
    f("printer_material_bed_temperature", printer.material_bed_temperature);
    f("printer_cool_fan_speed", printer.cool_fan_speed);
    f("print_title", print.title);
    f("layer_height", print.layer_height);
    f("initial_layer_height", print.initial_layer_height);
    f("seam_position", print.seam_position);
    f("precise_wall", print.precise_wall);
    f("only_one_wall_top", print.only_one_wall_top);
    f("only_one_wall_first_layer", print.only_one_wall_first_layer);
    f("wall_thickness", print.wall_thickness);
    f("wall_line_count", print.wall_line_count);
    f("top_layers", print.top_layers);
    f("bottom_layers", print.bottom_layers);
    f("top_bottom_thickness", print.top_bottom_thickness);
    f("infill_sparse_density", print.infill_sparse_density);
    f("infill_pattern", print.infill_pattern);
    f("infill_wall_overlap", print.infill_wall_overlap);
    f("speed_print", print.speed_print);
    f("speed_infill", print.speed_infill);
    f("speed_wall_0", print.speed_wall_0);
    f("speed_wall_x", print.speed_wall_x);
    f("speed_travel", print.speed_travel);
    f("speed_initial_layer", print.speed_initial_layer);
    f("material_print_temperature", print.material_print_temperature);
    f("material_bed_temperature", print.material_bed_temperature);
    f("retraction_enable", print.retraction_enable);
    f("retraction_amount", print.retraction_amount);
    f("retraction_speed", print.retraction_speed);
    f("support_enable", print.support_enable);
    f("support_type", print.support_type);
    f("support_pattern", print.support_pattern);
    f("support_angle", print.support_angle);
    f("support_z_gap", print.support_z_gap);
    f("adhesion_type", print.adhesion_type);
    f("cool_fan_speed", print.cool_fan_speed);
    f("prime_tower_enable", print.prime_tower_enable);
    f("prime_tower_size", print.prime_tower_size);
    f("prime_tower_position_x", print.prime_tower_position_x);
    f("prime_tower_position_y", print.prime_tower_position_y);

    f("printer_model", printer.printer_model);
    f("machine_start_gcode", printer.machine_start_gcode);
    f("machine_end_gcode", printer.machine_end_gcode);
    f("before_layer_change_gcode", printer.before_layer_change_gcode);
    f("layer_change_gcode", printer.layer_change_gcode);
    f("time_lapse_gcode", printer.time_lapse_gcode);
    f("change_filament_gcode", printer.change_filament_gcode);
    f("machine_pause_gcode", printer.machine_pause_gcode);
    f("gcode_flavor", printer.gcode_flavor);
    f("printer_structure", printer.printer_structure);
    f("bed_model_path", printer.bed_model_path);
    f("bed_texture_path", printer.bed_texture_path);
    f("polyhole_compensation", print.polyhole_compensation);
    f("pressure_advance", print.pressure_advance);
    f("input_shaping_enable", print.input_shaping_enable);
    f("adaptive_layer_height", print.adaptive_layer_height);
    f("ironing_enable", print.ironing_enable);
    f("ironing_flow", print.ironing_flow);
    f("lightning_infill", print.lightning_infill);
    f("flow_ratio", print.flow_ratio);
    f("max_volumetric_speed", print.max_volumetric_speed);
    f("input_shaping_freq_x", print.input_shaping_freq_x);
    f("input_shaping_freq_y", print.input_shaping_freq_y);
    f("input_shaping_damping", print.input_shaping_damping);
    f("junction_deviation", print.junction_deviation);
}

// Members whose names start with this prefix are the only ones fromJSONNode considers as
// filaments.
constexpr StringView kFilamentPrefix = "filament_";

}  // namespace

ApplicationOption<String> PrintSettings::recent_printer_profile;
ApplicationOption<String> PrintSettings::recent_print_profile;

void PrintSettings::RegisterUserOptions() {
    // call_once registers the two options a single time, even when several threads call at the
    // same moment.
    static std::once_flag once;
    std::call_once(once, [] {
        const TranslatedString category = TR("3D Printing");
        ApplicationOptions& options = ApplicationOptions::UserOptions();
        options.addOption(category, TR("Recent Printer Profile"), recent_printer_profile);
        options.addOption(category, TR("Recent Print Profile"), recent_print_profile);
    });
}

JSONNode PrintSettings::toJSONNode() const {
    JSONNode node;
    node.makeObject();
    VisitKeys(*this, [&](StringView key, const auto& field) { Put(node, key, field); });
    PutExtras(node, "printer_extras", printer.extras);
    PutExtras(node, "print_extras", print.extras);
    // The count is written so a reader can bound the indexes; each filament becomes its own nested
    // object, "filament_0", "filament_1" and so on.
    Put(node, "filament_count", u32(filaments.size()));
    for (u32 i = 0; i < filaments.size(); ++i) {
        node.set(String(kFilamentPrefix) + String::Number(i), filaments[i].toJSONNode());
    }
    return node;
}

void PrintSettings::fromJSONNode(const JSONNode& node) {
    VisitKeys(*this, [&](StringView key, auto& field) { Get(node, key, field); });
    // These run after the VisitKeys pass, so whatever GetEnum stores for these five keys is the
    // value that stays.
    GetEnum(node, "infill_pattern", print.infill_pattern);
    GetEnum(node, "support_type", print.support_type);
    GetEnum(node, "support_pattern", print.support_pattern);
    GetEnum(node, "adhesion_type", print.adhesion_type);
    GetEnum(node, "seam_position", print.seam_position);
    // Only keys that are not bound fields of the profile are kept, so an extra cannot carry the
    // same key as a field.
    GetExtras(node, "printer_extras", printer.extras,
              [](StringView key) { return !PrinterProfile::IsBoundKey(key); });
    GetExtras(node, "print_extras", print.extras,
              [](StringView key) { return !PrintProfile::IsBoundKey(key); });

    // The old list is dropped first; when "filament_count" is absent the count stays 0 and no
    // filaments are loaded.
    filaments.clear();
    u32 count = 0;
    Get(node, "filament_count", count);
    // The keys "filament_<i>" for i below the count, in index order. Found by one pass over
    // the members, so a huge count costs nothing.
    struct Found {
        u32 index;
        const JSONNode* node;
    };
    Buffer<Found> found;
    for (const JSONNode& child : node.children()) {
        const StringView name = child.name();
        if (!name.startsWith(kFilamentPrefix)) {
            continue;
        }
        const StringView digits = name.substr(kFilamentPrefix.size());
        u32 index = 0;
        // The index must parse, lie below the count and print back as the same digits, so
        // "filament_01" is refused while "filament_1" is kept.
        if (StringStream<u32>::fromString(digits, index) && index < count &&
            String::Number(index) == digits) {
            found.push_back({index, &child});
        }
    }
    // Members are put in index order; gaps close up, so count 3 with only "filament_2" and
    // "filament_0" gives two filaments, and members with the same name keep their document order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.index < b.index; });
    filaments.reserve(found.size());
    for (const Found& f : found) {
        filaments.emplace_back().fromJSONNode(*f.node);
    }
}

void PrintSettings::syncFilamentsToExtruderCount() {
    // A hostile profile's count must not allocate without bound.
    const u32 target = std::clamp<u32>(printer.machine_extruder_count, 1, kMaxExtruders);
    // The first filament takes its values from the printer and print settings, with a NaN fan
    // speed becoming 1.0.
    while (filaments.size() < target) {
        if (filaments.empty()) {
            FilamentProfile& f = filaments.emplace_back();
            f.name = "Extruder 1";
            f.diameter = printer.material_diameter;
            f.print_temperature = print.material_print_temperature;
            f.bed_temperature = print.material_bed_temperature;
            f.cool_fan_speed = std::isnan(print.cool_fan_speed) ? 1.0 : print.cool_fan_speed;
        } else {
            // More filaments copy filament 0 and are named by their 1-based position, so going
            // from one to three adds "Extruder 2" and "Extruder 3".
            FilamentProfile copy = filaments[0];
            copy.name = "Extruder " + String::Number(filaments.size() + 1);
            filaments.push_back(std::move(copy));
        }
    }
    // Surplus filaments are removed from the end, so the first ones keep their settings.
    while (filaments.size() > target) {
        filaments.pop_back();
    }
}

}  // namespace Kavro
