/*
 * Turns the program's print settings into a CuraEngine command line. Validate checks ranges, enum
 * values and the start and end snippets, and returns the first problem as a message or an empty
 * string. FromSettings then fills a CuraEngineJob through Writer, with a global list and an
 * extruder-0 list of key/value pairs. Most values are scaled by 1000 or turned from fractions into
 * percents, and it pushes warnings for settings CuraEngine cannot honour. Arguments flattens the
 * job and its meshes into the argument list for "slice". Validate should run first, because
 * FromSettings fills snippets on the assumption that every placeholder can be filled.
 */
#include "CuraEngineAdapter/CuraEngineCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Beadline/PrinterLimits.h"
#include "CuraEngineValues.h"
#include "SnippetPlaceholders.h"

namespace Kavro {

namespace {

constexpr u32 kMaxSnippetBytes = 100 * 1024;  // a longer argument fails exec with E2BIG

// Maps a firmware flavour name to CuraEngine's machine_gcode_flavor text, comparing exactly and
// case-sensitively. Empty, marlin, marlin2, klipper and smoothie give the Marlin flavour. An
// unknown name also gives Marlin but clears known, so the caller can warn.
const char* CuraFlavor(StringView flavor, bool& known) {
    // Set first so that every return except the fallback reports a recognised name.
    known = true;
    if (flavor.empty() || flavor == "marlin" || flavor == "marlin2" || flavor == "klipper" ||
        flavor == "smoothie") {
        return "RepRap (Marlin/Sprinter)";
    }
    if (flavor == "reprapfirmware") {
        return "RepRap (RepRap)";
    }
    if (flavor == "repetier") {
        return "Repetier";
    }
    known = false;
    return "RepRap (Marlin/Sprinter)";
}

// CuraEngine's names of the infill and support patterns are the serial names without "e_".
StringView PatternName(StringView serial) {
    // For example "e_grid" becomes "grid", which FromSettings later compares against; a name
    // without the prefix passes unchanged.
    return serial.startsWith("e_") ? serial.substr(2) : serial;
}

// Returns the larger of the explicit layer count and the layers that the thickness needs. Rounding
// to four decimals before the ceiling keeps a quotient such as 3.0000000000000004, which is off
// only by floating-point error, at 3 instead of 4.
u32 LayersFor(u32 count, double thickness, double layer) {
    // The definitions' formula: ceil(round(thickness / layer, 4)).
    const double layers = std::ceil(std::round(thickness / layer * 1e4) / 1e4);
    // A zero, negative or NaN quotient fails layers > 0 and gives 0, so count wins; a zero layer
    // gives infinity, which is capped at one million.
    return std::max<u32>(count, layers > 0 ? static_cast<u32>(std::min(layers, 1e6)) : 0u);
}

// True when any line of the snippet, with its ';' comment and surrounding whitespace removed,
// begins with a or b case-insensitively, followed by the end of the line, a space or a tab. "m109
// S200" matches M109, while "M1090" and "; M104" do not.
bool Heats(StringView snippet, StringView a, StringView b) {
    // Only commands count, not comments that name them.
    u32 start = 0;
    while (start < snippet.size()) {
        u32 end = snippet.indexOf('\n', start);
        // The last line may lack a newline, so it runs to the end of the snippet.
        if (end == StringView::npos) {
            end = snippet.size();
        }
        StringView line = snippet.substr(start, end - start);
        const u32 comment = line.indexOf(';');
        if (comment != StringView::npos) {
            line = line.left(comment);
        }
        line = line.trimmed();
        for (StringView code : {a, b}) {
            if (line.size() >= code.size() && line.left(code.size()).equalsIgnoreCase(code) &&
                (line.size() == code.size() || line[code.size()] == ' ' ||
                 line[code.size()] == '\t')) {
                return true;
            }
        }
        // Skips the newline; after the last line start reaches size() and the loop ends.
        start = end + 1;
    }
    return false;
}

// Appends key/value pairs to a CuraSettings list in call order, so a key set twice is stored twice
// and CuraEngineJob::find returns the later one. The const char* overload is needed because a
// string literal would otherwise convert to bool, a standard conversion, before StringView, a
// user-defined one.
class Writer {
public:
    explicit Writer(CuraSettings& out) : m_out(out) {}
    void set(StringView key, double value) { set(key, CuraEngineCommand::Number(value)); }
    void set(StringView key, int value) { set(key, CuraEngineCommand::Number(value)); }
    void set(StringView key, u32 value) { set(key, CuraEngineCommand::Number(value)); }
    void set(StringView key, bool value) { set(key, StringView(value ? "true" : "false")); }
    void set(StringView key, const char* value) { set(key, StringView(value)); }
    void set(StringView key, StringView value) { m_out.push_back({String(key), String(value)}); }

private:
    CuraSettings& m_out;
};

// Builds the refusal message shown to the user, with the value formatted by Number.
String Invalid(StringView field, double value) {
    return String("Invalid setting ") + field + " = " + CuraEngineCommand::Number(value) +
           ": CuraEngine cannot slice with it.";
}

}  // namespace

// Searches the extruder list before the global one and each list from its last entry back. An
// extruder value therefore overrides a global one, and the later of two duplicates wins; nullptr
// means the key was never set.
const String* CuraEngineJob::find(StringView key) const {
    for (const CuraSettings* list : {&extruder, &global}) {
        for (u32 i = list->size(); i-- > 0;) {
            if ((*list)[i].key.view() == key) {
                return &(*list)[i].value;
            }
        }
    }
    return nullptr;
}

// The general format drops trailing zeros and switches to an exponent for very large or small
// values: 2.0 becomes "2".
String CuraEngineCommand::Number(double value) {
    char buffer[64];
    // 12 significant digits: exact for every setting, and free of the noise of derived values
    // (0.4 x 3 is 1.2000000000000002).
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    return String(StringView(buffer, static_cast<u32>(result.ptr - buffer)));
}

// The offset cancels that shift: a width of 0.25 gives -0.25 * 1000 / 2 = -125 for
// mesh_position_x.
CuraSettings CuraEngineCommand::MeshPosition(const PrintSettings& settings) {
    // CuraEngine moves every mesh by half the bed when machine_center_is_zero is false.
    CuraSettings out;
    Writer m(out);
    m.set("mesh_position_x", -settings.printer.machine_width * 1000.0 / 2);
    m.set("mesh_position_y", -settings.printer.machine_depth * 1000.0 / 2);
    return out;
}

// Two threads plus one per 25,000 triangles, clamped to 1..cores, with zero cores treated as one.
// For 60,000 triangles on 8 cores this gives 2 + 2 = 4; for a million triangles, 42 is clamped to
// 8.
u32 CuraEngineCommand::ThreadsFor(u64 triangles, u32 cores) {
    const u64 threads = 2 + triangles / 25000;
    return static_cast<u32>(std::clamp<u64>(threads, 1, std::max<u32>(cores, 1)));
}

// Checks in a fixed order (printer limits, numeric ranges, optional values, enums, snippets) and
// returns only the first failure; an empty string means that FromSettings may run.
String CuraEngineCommand::Validate(const PrintSettings& settings) {
    const PrinterProfile& printer = settings.printer;
    const PrintProfile& print = settings.print;
    struct Check {
        const char* field;
        double value;
        double min;
        double max;
        bool min_exclusive;
        // Out of range, or NaN.
        bool fails() const {
            // The negated comparisons make NaN fail both bounds. With an exclusive minimum of 0, a
            // layer_height of exactly 0 is refused.
            const bool low = min_exclusive ? !(value > min) : !(value >= min);
            return low || !(value <= max);
        }
    };
    // The printer's size and printable area, as the printing core bounds them.
    if (const TranslatedString refusal = PrinterLimits::Refusal(printer); !refusal.empty()) {
        return refusal.text();
    }
    // Lengths must be above zero and at most 0.01 before scaling, fractions lie in 0..1, and
    // speeds and flow must be strictly positive.
    const Check checks[] = {
        {"machine_nozzle_size", printer.machine_nozzle_size, 0, 0.01, true},
        {"material_diameter", printer.material_diameter, 0, 0.01, true},
        {"layer_height", print.layer_height, 0, 0.01, true},
        {"initial_layer_height", print.initial_layer_height, 0, 0.01, true},
        {"wall_thickness", print.wall_thickness, 0, 1, false},
        {"wall_line_count", double(print.wall_line_count), 0, 1000, false},
        {"top_layers", double(print.top_layers), 0, 100000, false},
        {"bottom_layers", double(print.bottom_layers), 0, 100000, false},
        {"top_bottom_thickness", print.top_bottom_thickness, 0, 1, false},
        {"infill_sparse_density", print.infill_sparse_density, 0, 1, false},
        {"infill_wall_overlap", print.infill_wall_overlap, 0, 1, false},
        {"speed_print", print.speed_print, 0, 100, true},
        {"speed_infill", print.speed_infill, 0, 100, true},
        {"speed_wall_0", print.speed_wall_0, 0, 100, true},
        {"speed_wall_x", print.speed_wall_x, 0, 100, true},
        {"speed_travel", print.speed_travel, 0, 100, true},
        {"speed_initial_layer", print.speed_initial_layer, 0, 100, true},
        {"print profile's material_print_temperature", print.material_print_temperature, -274, 1000,
         false},
        {"retraction_amount", print.retraction_amount, 0, 1, false},
        {"retraction_speed", print.retraction_speed, 0, 100, true},
        {"support_angle", print.support_angle.degrees(), 0, 90, false},
        {"support_z_gap", print.support_z_gap, 0, 1, false},
        {"prime_tower_size", print.prime_tower_size, 0, 100, true},
        {"prime_tower_position_x", print.prime_tower_position_x, -100, 100, false},
        {"prime_tower_position_y", print.prime_tower_position_y, -100, 100, false},
        {"ironing_flow", print.ironing_flow, 0, 1, false},
        {"flow_ratio", print.flow_ratio, 0, 10, true},
    };
    for (const Check& c : checks) {
        if (c.fails()) {
            return Invalid(c.field, c.value);
        }
    }
    // NaN means "none" for the printer's nozzle temperature, bed and fan and for the print's fan.
    // CuraEngine takes the nozzle temperature from the filament or the print profile.
    if (printer.material_print_temperature == printer.material_print_temperature &&
        !(printer.material_print_temperature >= -274 &&
          printer.material_print_temperature <= 1000)) {
        return Invalid("printer profile's material_print_temperature",
                       printer.material_print_temperature);
    }
    // x == x is false only for NaN, so an unset (NaN) value skips the range check here and below.
    if (printer.material_bed_temperature == printer.material_bed_temperature &&
        !(printer.material_bed_temperature >= -274 && printer.material_bed_temperature <= 1000)) {
        return Invalid("printer profile's material_bed_temperature",
                       printer.material_bed_temperature);
    }
    // Both fan speeds are optional fractions: NaN passes, and anything else must lie in 0..1.
    for (const auto& [field, value] :
         {std::pair{"printer profile's cool_fan_speed", printer.cool_fan_speed},
          std::pair{"print profile's cool_fan_speed", print.cool_fan_speed}}) {
        if (value == value && !(value >= 0 && value <= 1)) {
            return Invalid(field, value);
        }
    }
    // A bed temperature other than NaN marks a heated bed. Only then must the print's and each
    // filament's bed temperature be in range, and NaN there is refused.
    const bool heated = printer.material_bed_temperature == printer.material_bed_temperature;
    if (heated &&
        !(print.material_bed_temperature >= -274 && print.material_bed_temperature <= 1000)) {
        return Invalid("print profile's material_bed_temperature", print.material_bed_temperature);
    }
    // Each filament is checked the same way, and its name is put into the message to tell which
    // one failed.
    for (const FilamentProfile& f : settings.filaments) {
        const Check filament_checks[] = {
            {"diameter", f.diameter, 0, 0.01, true},
            {"print_temperature", f.print_temperature, -274, 1000, false},
            {"flow_rate", f.flow_rate, 0, 10, true},
        };
        for (const Check& c : filament_checks) {
            if (c.fails()) {
                return Invalid(String("filament ") + f.name + " " + c.field, c.value);
            }
        }
        if (heated && !(f.bed_temperature >= -274 && f.bed_temperature <= 1000)) {
            return Invalid(String("filament ") + f.name + " bed_temperature", f.bed_temperature);
        }
        if (f.cool_fan_speed == f.cool_fan_speed &&
            !(f.cool_fan_speed >= 0 && f.cool_fan_speed <= 1)) {
            return Invalid(String("filament ") + f.name + " cool_fan_speed", f.cool_fan_speed);
        }
    }
    // An enum value with no serial name lies outside the known set. The message shows its number,
    // since there is no name to show.
    if (PrintEnumText<SeamPosition>::SerialName(print.seam_position).empty()) {
        return Invalid("seam_position", double(print.seam_position));
    }
    if (PrintEnumText<InfillPattern>::SerialName(print.infill_pattern).empty()) {
        return Invalid("infill_pattern", double(print.infill_pattern));
    }
    if (PrintEnumText<SupportType>::SerialName(print.support_type).empty()) {
        return Invalid("support_type", double(print.support_type));
    }
    if (PrintEnumText<SupportPattern>::SerialName(print.support_pattern).empty()) {
        return Invalid("support_pattern", double(print.support_pattern));
    }
    if (PrintEnumText<AdhesionType>::SerialName(print.adhesion_type).empty()) {
        return Invalid("adhesion_type", double(print.adhesion_type));
    }
    // Pointers avoid copying the snippets just to check them.
    for (const auto& [field, text] :
         {std::pair{"machine_start_gcode", &printer.machine_start_gcode},
          std::pair{"machine_end_gcode", &printer.machine_end_gcode}}) {
        // Larger than kMaxSnippetBytes would fail at exec, since the snippet is passed as one
        // argument.
        if (text->size() > kMaxSnippetBytes) {
            return String("The printer's ") + field +
                   " is longer than 100 KB: CuraEngine cannot take it.";
        }
        // An argument handed to exec ends at its first NUL, so everything after it would be lost.
        if (text->view().contains('\0')) {
            return String("The printer's ") + field +
                   " holds a NUL byte: CuraEngine cannot take it.";
        }
        // A line sent with a placeholder in it would do something else than it says.
        UnfilledPlaceholder unfilled;
        // The filled text is discarded here; only the out-parameter matters, and an empty
        // placeholder in it means every placeholder was filled.
        FillSnippet(*text, PlaceholdersFor(settings), &unfilled);
        if (!unfilled.placeholder.empty()) {
            return String("The printer's ") + field + " has the placeholder " +
                   unfilled.placeholder + ", which cannot be filled, in the line \"" +
                   unfilled.line.view().trimmed() + "\".";
        }
    }
    return {};
}

// Assumes Validate returned empty: the snippets are filled without checking, and speeds are
// divided by speed_print.
CuraEngineJob CuraEngineCommand::FromSettings(const PrintSettings& settings,
                                              Buffer<LogMessage>& notes) {
    const PrinterProfile& printer = settings.printer;
    const PrintProfile& print = settings.print;
    // Derived sizes, temperatures, fan and flow come from CuraValues; the rest are read from the
    // profiles directly.
    const CuraValues v = CuraValues::From(settings);
    CuraEngineJob job;
    Writer g(job.global);

    // Machine. Meshes arrive with the origin at the volume's corner and stay there
    // (MeshPosition): with machine_center_is_zero true CuraEngine would put its border, and tree
    // support with it, at -w/2..w/2.
    g.set("machine_center_is_zero", false);
    // Always one extruder; a printer with more is reported in the final note.
    g.set("machine_extruder_count", 1);
    g.set("machine_width", v.width);
    g.set("machine_depth", v.depth);
    g.set("machine_height", v.height);
    g.set("machine_nozzle_size", v.nozzle);
    g.set("machine_heated_bed", v.heated_bed);
    bool known_flavor = true;
    g.set("machine_gcode_flavor", CuraFlavor(printer.gcode_flavor, known_flavor));
    if (!known_flavor) {
        notes.push_back(LogMessage(String("Unknown G-code flavour \"") + printer.gcode_flavor +
                                       "\": CuraEngine writes Marlin G-code.",
                                   LogLevel::Warning));
    }
    // Validate refuses a snippet with a placeholder that cannot be filled. A printer without
    // a start G-code still homes.
    const PlaceholderTable table = PlaceholdersFor(settings);
    // A start snippet that is empty or only whitespace becomes "G28", so the printer still homes.
    const String start = printer.machine_start_gcode.view().trimmed().empty()
                             ? String("G28")
                             : FillSnippet(printer.machine_start_gcode, table);
    const String end = FillSnippet(printer.machine_end_gcode, table);
    g.set("machine_start_gcode", start.view());
    g.set("machine_end_gcode", end.view());
    // CuraEngine adds its own heating only when the start snippet has no heating command:
    // "G28\nM109 S210" sets print_temp_prepend to false.
    g.set("material_print_temp_prepend", !Heats(start, "M104", "M109"));
    g.set("material_bed_temp_prepend", !Heats(start, "M140", "M190"));

    // Layers and lines.
    const double h = v.layer_height;
    const double lw = v.nozzle;
    g.set("layer_height", h);
    g.set("layer_height_0", v.initial_layer_height);
    g.set("adaptive_layer_height_enabled", print.adaptive_layer_height);
    // Every feature's line width equals the nozzle size.
    for (StringView key :
         {"line_width", "wall_line_width", "wall_line_width_0", "wall_line_width_x",
          "skin_line_width", "roofing_line_width", "infill_line_width", "skirt_brim_line_width",
          "support_line_width", "support_interface_line_width", "support_roof_line_width",
          "support_bottom_line_width", "prime_tower_line_width"}) {
        g.set(key, lw);
    }
    // The raft is derived from the nozzle size. With a 0.4 nozzle, the base width is 0.8 and its
    // spacing 1.6, the interface spacing is 0.4 * 2 + 0.2 = 1.0, and the surface matches the
    // nozzle.
    g.set("raft_base_line_width", v.nozzle * 2);
    g.set("raft_interface_line_width", lw * 2);
    g.set("raft_surface_line_width", lw);
    g.set("raft_base_line_spacing", v.nozzle * 4);
    g.set("raft_interface_line_spacing", lw * 2 + 0.2);
    g.set("raft_surface_line_spacing", lw);
    // The base is 1.2 times the first layer: 0.2 gives 0.24.
    g.set("raft_base_thickness", v.initial_layer_height * 1.2);
    g.set("raft_interface_thickness", h * 1.5);
    g.set("raft_surface_thickness", h);
    g.set("wall_0_wipe_dist", v.nozzle / 2);

    // Walls and shells.
    const u32 walls = print.wall_line_count;
    g.set("wall_thickness", print.wall_thickness * 1000.0);
    g.set("wall_line_count", walls);
    // The width of all walls, with zero walls treated as one: 3 walls at 0.4 give 0.4 + 2 * 0.4 =
    // 1.2.
    const double shell = lw + (walls > 0 ? walls - 1 : 0) * lw;
    for (StringView key : {"skin_preshrink", "top_skin_preshrink", "bottom_skin_preshrink",
                           "expand_skins_expand_distance", "top_skin_expand_distance",
                           "bottom_skin_expand_distance"}) {
        g.set(key, shell);
    }
    const double tb = print.top_bottom_thickness * 1000.0;
    g.set("top_bottom_thickness", tb);
    g.set("top_thickness", tb);
    g.set("bottom_thickness", tb);
    // Each count is the larger of the profile's count and the layers that the thickness needs. At
    // 0.8 thickness and 0.2 layers, 4 are needed, so a top_layers of 5 stays 5.
    const u32 top = LayersFor(print.top_layers, tb, h);
    const u32 bottom = LayersFor(print.bottom_layers, tb, h);
    g.set("top_layers", top);
    g.set("bottom_layers", bottom);
    g.set("initial_bottom_layers", bottom);
    g.set("skin_overlap", 5.0);
    // Five percent of the line width: 0.5 * (0.4 + 0.4) * 5 / 100 = 0.02.
    g.set("skin_overlap_mm", 0.5 * (lw + lw) * 5.0 / 100.0);
    g.set("infill_wipe_dist", lw / 4);

    // Infill.
    const double density = print.infill_sparse_density * 100.0;
    String pattern(PatternName(PrintEnumText<InfillPattern>::SerialName(print.infill_pattern)));
    // Lightning overrides the chosen pattern, and it gets its own spacing factor below.
    if (print.lightning_infill) {
        pattern = "lightning";
    }
    g.set("infill_sparse_density", density);
    g.set("infill_pattern", pattern.view());
    // Patterns that lay several line directions per layer are spaced wider. Grid at 20% with a 0.4
    // line gives 0.4 * 100 / 20 * 2 = 4; zero density gives 0, which avoids dividing by zero.
    const double factor = pattern == "grid"                              ? 2
                          : pattern == "triangles" || pattern == "cubic" ? 3
                          : pattern == "lightning"                       ? 1.6
                                                                         : 1;
    g.set("infill_line_distance", density == 0 ? 0.0 : lw * 100.0 / density * factor);
    g.set("infill_sparse_thickness", h);
    // No overlap at 95% density or above, nor for concentric. A wall overlap of 0.15 gives 15% and
    // 0.4 * 15 / 100 = 0.06.
    const bool overlapping = density < 95 && pattern != "concentric";
    const double overlap = overlapping ? print.infill_wall_overlap * 100.0 : 0.0;
    g.set("infill_overlap", overlap);
    g.set("infill_overlap_mm", 0.5 * (lw + lw) * overlap / 100.0);

    // Speeds.
    const double sp = print.speed_print * 1000.0;
    const double travel = print.speed_travel * 1000.0;
    const double first = print.speed_initial_layer * 1000.0;
    g.set("speed_print", sp);
    g.set("speed_infill", print.speed_infill * 1000.0);
    g.set("speed_wall", print.speed_wall_0 * 1000.0);
    g.set("speed_wall_0", print.speed_wall_0 * 1000.0);
    g.set("speed_wall_x", print.speed_wall_x * 1000.0);
    // Top, bottom and roofing run at half the print speed; ironing runs at a third, so 60 gives
    // 20.
    g.set("speed_topbottom", sp / 2);
    g.set("speed_roofing", sp / 2);
    g.set("speed_ironing", sp / 2 * 20 / 30);
    g.set("speed_support", sp);
    g.set("speed_support_infill", sp);
    // Support interfaces run at two thirds of the print speed: 60 gives 40.
    g.set("speed_support_interface", sp / 1.5);
    g.set("speed_support_roof", sp / 1.5);
    g.set("speed_support_bottom", sp / 1.5);
    g.set("speed_prime_tower", sp);
    g.set("speed_travel", travel);
    g.set("speed_layer_0", first);
    g.set("speed_print_layer_0", first);
    // First-layer travel is scaled by the same ratio as first-layer printing. With sp 60, travel
    // 150 and first 30, this gives 75; Validate keeps sp above zero.
    g.set("speed_travel_layer_0", first * travel / sp);
    g.set("skirt_brim_speed", first);

    // Temperatures.
    const double t = v.nozzle_temperature;
    for (StringView key : {"default_material_print_temperature", "material_print_temperature",
                           "material_print_temperature_layer_0"}) {
        g.set(key, t);
    }
    // Initial and final temperatures are 10 and 15 degrees below, never under absolute zero.
    g.set("material_initial_print_temperature", std::max(-273.15, t - 10));
    g.set("material_final_print_temperature", std::max(-273.15, t - 15));
    // Without a heated bed every bed temperature is 0, even if the profile sets one.
    const double bed = v.heated_bed ? v.bed_temperature : 0.0;
    for (StringView key : {"default_material_bed_temperature", "material_bed_temperature",
                           "material_bed_temperature_layer_0"}) {
        g.set(key, bed);
    }

    // Retraction.
    const double retract_speed = print.retraction_speed * 1000.0;
    g.set("retraction_enable", print.retraction_enable);
    g.set("retraction_amount", print.retraction_amount * 1000.0);
    g.set("retraction_speed", retract_speed);
    g.set("retraction_retract_speed", retract_speed);
    g.set("retraction_prime_speed", retract_speed);

    // Support.
    const bool tree = print.support_type == SupportType::e_tree ||
                      print.support_type == SupportType::e_tree_organic;
    if (print.support_type == SupportType::e_tree_organic) {
        notes.push_back(
            LogMessage("CuraEngine has no organic tree support: slicing with tree support.",
                       LogLevel::Warning));
    }
    const double z_gap = print.support_z_gap * 1000.0;
    // Every support type other than buildplate is sent as "everywhere".
    const bool everywhere = print.support_type != SupportType::e_buildplate;
    const String support_pattern(
        PatternName(PrintEnumText<SupportPattern>::SerialName(print.support_pattern)));
    // Tree support gets no infill rate and no line distance. Normal support is 15%: grid at a 0.4
    // line gives 0.4 * 100 / 15 * 2, about 5.33.
    const double support_rate = tree ? 0.0 : 15.0;
    const double support_distance = support_rate == 0 ? 0.0
                                                      : lw * 100.0 / support_rate *
                                                            (support_pattern == "grid"        ? 2
                                                             : support_pattern == "triangles" ? 3
                                                                                              : 1);
    g.set("support_enable", print.support_enable);
    g.set("support_structure", tree ? "tree" : "normal");
    g.set("support_type", everywhere ? "everywhere" : "buildplate");
    g.set("support_pattern", support_pattern.view());
    g.set("support_angle", print.support_angle.degrees());
    g.set("support_z_distance", z_gap);
    // Tree support keeps one extra layer of gap above the support.
    g.set("support_top_distance", z_gap + (tree ? h : 0.0));
    // Support from the build plate only never rests on the model, so it needs no bottom gap.
    g.set("support_bottom_distance", everywhere ? z_gap : 0.0);
    g.set("support_infill_rate", support_rate);
    g.set("support_line_distance", support_distance);
    g.set("support_initial_layer_line_distance", support_distance);
    g.set("support_infill_sparse_thickness", h);

    // Adhesion.
    static constexpr const char* kAdhesion[] = {"none", "skirt", "brim", "raft"};
    // The index is clamped, so any value above 3 takes "raft"; Validate has already refused values
    // without a name.
    g.set("adhesion_type", kAdhesion[std::min<u32>(static_cast<u32>(print.adhesion_type), 3)]);
    // Enough brim lines to cover about 8: a 0.4 line gives 20, and a 0.6 line gives ceil(13.33) =
    // 14.
    g.set("brim_line_count", static_cast<u32>(std::ceil(8.0 / lw)));

    // Seam.
    switch (print.seam_position) {
        case SeamPosition::e_nearest:
            g.set("z_seam_type", "shortest");
            break;
        case SeamPosition::e_random:
            g.set("z_seam_type", "random");
            break;
        case SeamPosition::e_rear:
            g.set("z_seam_type", "back");
            // The rear seam aims at the middle of the back edge.
            g.set("z_seam_x", v.width / 2);
            g.set("z_seam_y", v.depth);
            break;
        case SeamPosition::e_sharpest_corner:
            g.set("z_seam_type", "sharpest_corner");
            g.set("z_seam_corner", "z_seam_corner_any");
            break;
        // Scarf is warned about and then takes the default aligned seam on inner corners.
        case SeamPosition::e_scarf:
            notes.push_back(LogMessage(
                "CuraEngine has no scarf seam: slicing with an aligned seam.", LogLevel::Warning));
            [[fallthrough]];
        default:
            g.set("z_seam_type", "sharpest_corner");
            g.set("z_seam_corner", "z_seam_corner_inner");
            break;
    }

    // Cooling.
    g.set("cool_fan_enabled", v.fan_enabled);
    // Minimum and maximum equal the speed, so the fan runs at one constant speed.
    g.set("cool_fan_speed", v.fan_percent);
    g.set("cool_fan_speed_min", v.fan_percent);
    g.set("cool_fan_speed_max", v.fan_percent);

    // Flow: the print's ratio times the filament's.
    g.set("material_flow", v.flow_percent);
    for (StringView key :
         {"wall_material_flow", "wall_0_material_flow", "wall_x_material_flow",
          "skin_material_flow", "roofing_material_flow", "infill_material_flow",
          "skirt_brim_material_flow", "support_material_flow", "support_interface_material_flow",
          "support_roof_material_flow", "support_bottom_material_flow", "prime_tower_flow"}) {
        g.set(key, v.flow_percent);
    }

    // Prime tower, ironing.
    g.set("prime_tower_enable", print.prime_tower_enable);
    g.set("prime_tower_size", print.prime_tower_size * 1000.0);
    g.set("prime_tower_position_x", print.prime_tower_position_x * 1000.0);
    g.set("prime_tower_position_y", print.prime_tower_position_y * 1000.0);
    g.set("ironing_enabled", print.ironing_enable);
    g.set("ironing_flow", print.ironing_flow * 100.0);

    // Extruder 0: its definition's own nozzle and filament diameter (2.85) would win over global
    // values.
    Writer e(job.extruder);
    e.set("machine_nozzle_size", v.nozzle);
    e.set("material_diameter", v.filament_diameter);

    // What CuraEngine cannot do, in one note.
    String ignored;
    // Collects the names of set but unusable options, separated by commas, into one message.
    const auto note = [&](bool set, StringView field) {
        if (set) {
            ignored.append(ignored.empty() ? "" : ", ");
            ignored.append(field);
        }
    };
    note(print.precise_wall, "precise_wall");
    note(print.only_one_wall_top, "only_one_wall_top");
    note(print.only_one_wall_first_layer, "only_one_wall_first_layer");
    note(print.polyhole_compensation, "polyhole_compensation");
    note(print.pressure_advance != 0, "pressure_advance");
    note(print.input_shaping_enable, "input_shaping_enable");
    note(print.max_volumetric_speed != 0, "max_volumetric_speed");
    note(print.junction_deviation != 0, "junction_deviation");
    note(!printer.before_layer_change_gcode.empty(), "before_layer_change_gcode");
    note(!printer.layer_change_gcode.empty(), "layer_change_gcode");
    note(!printer.time_lapse_gcode.empty(), "time_lapse_gcode");
    note(!printer.change_filament_gcode.empty(), "change_filament_gcode");
    note(!printer.machine_pause_gcode.empty(), "machine_pause_gcode");
    note(printer.machine_extruder_count > 1, "machine_extruder_count (one extruder is used)");
    // The note is pushed only when at least one option was ignored.
    if (!ignored.empty()) {
        notes.push_back(LogMessage(String("CuraEngine does not use: ") + ignored, LogLevel::Info));
    }
    return job;
}

// Builds the arguments in a fixed order: slice -v -p, an optional -m, and -j with the definitions
// file. Then come the global -s pairs, -e0 with the extruder pairs, and each mesh as -l followed
// by its own pairs. -o and the output come last.
Buffer<String> CuraEngineCommand::Arguments(const CuraEngineJob& job, StringView definitions_folder,
                                            StringView output, u32 threads) {
    Buffer<String> args;
    args.push_back("slice");
    args.push_back("-v");
    args.push_back("-p");
    // A thread count of 0 leaves out -m.
    if (threads > 0) {
        args.push_back(String("-m") + Number(threads));
    }
    args.push_back("-j");
    String defs(definitions_folder);
    // Adds a missing slash; an empty folder stays empty and leaves the bare file name.
    if (!defs.empty() && defs.back() != '/') {
        defs.append('/');
    }
    args.push_back(defs + "fdmprinter.def.json");
    const auto settings = [&](const CuraSettings& list) {
        for (const CuraSetting& s : list) {
            args.push_back("-s");
            // Each pair is a single argument, so values with spaces or newlines, such as the start
            // snippet, need no quoting.
            args.push_back(s.key + "=" + s.value);
        }
    };
    settings(job.global);
    args.push_back("-e0");
    settings(job.extruder);
    for (const CuraEngineJob::Mesh& mesh : job.meshes) {
        args.push_back("-l");
        args.push_back(mesh.stl_path);
        settings(mesh.settings);
    }
    args.push_back("-o");
    args.push_back(String(output));
    return args;
}

}  // namespace Kavro
