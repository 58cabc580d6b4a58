// One Orca process or filament profile (its inherited keys already merged in) as a preset.
#include <cmath>
#include <limits>

#include "Beadline/PrintProfileCatalog.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {

// A NaN fallback lets callers tell "no usable number" apart from every real value, 0 included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first element's text for an array, else the member's own text.
StringView MemberValueText(const JSONNode& member) {
    if (member.isArray() && member.childCount() > 0) {
        return member.children()[0].valueText();
    }
    return member.valueText();
}

// A number; a trailing '%' is dropped (not divided). `had_percent` tells whether it was there.
double ParseOrcaNumber(const JSONNode& member, double fallback, bool* had_percent = nullptr) {
    StringView text = MemberValueText(member);
    if (had_percent) {
        *had_percent = false;
    }
    if (text.empty()) {
        return fallback;
    }
    if (text.back() == '%') {
        text = text.substr(0, text.size() - 1);
        if (had_percent) {
            *had_percent = true;
        }
    }
    const double value = StringStream<double>::fromString(text);
    return std::isnan(value) ? fallback : value;
}

// Densities: "15%", "15" and "0.15" all give 0.15.
double ParseOrcaFraction(const JSONNode& member, double fallback) {
    bool percent = false;
    const double value = ParseOrcaNumber(member, kNaN, &percent);
    if (std::isnan(value) || !std::isfinite(value) || value < 0.0) {
        return fallback;
    }
    return percent || value > 1.0 ? value / 100.0 : value;
}

// Lengths, speeds and temperatures: a value that is not finite or is negative keeps the field.
void ReadQuantity(const JSONNode& node, const char* key, double& field) {
    if (const JSONNode* member = node.get(key)) {
        const double value = ParseOrcaNumber(*member, kNaN);
        if (std::isfinite(value) && value >= 0.0) {
            field = value;
        }
    }
}

// Counts: truncated toward zero; negative, too large or not finite values keep the field.
void ReadCount(const JSONNode& node, const char* key, u32& field) {
    if (const JSONNode* member = node.get(key)) {
        const double value = ParseOrcaNumber(*member, kNaN);
        // The bound keeps the cast within u32. "3.9" becomes 3, and "4294967296" leaves the field
        // unchanged.
        if (std::isfinite(value) && value >= 0.0 && value < 4294967296.0) {
            field = static_cast<u32>(value);
        }
    }
}

// Names must match exactly; "lightning" and "honeycomb" map to grid, and unknown names keep the
// fallback.
InfillPattern InfillPatternFromOrcaName(StringView name, InfillPattern fallback) {
    struct Row {
        StringView name;
        InfillPattern pattern;
    };
    static constexpr Row kRows[] = {
        {"grid", InfillPattern::e_grid},           {"line", InfillPattern::e_lines},
        {"triangles", InfillPattern::e_triangles}, {"cubic", InfillPattern::e_cubic},
        {"gyroid", InfillPattern::e_gyroid},       {"concentric", InfillPattern::e_concentric},
        {"zig-zag", InfillPattern::e_zigzag},      {"lightning", InfillPattern::e_grid},
        {"honeycomb", InfillPattern::e_grid},
    };
    for (const Row& row : kRows) {
        if (name == row.name) {
            return row.pattern;
        }
    }
    return fallback;
}

// Rows are tried in order and the first word contained in the name wins. "PLA-CF" gives pla.
// "PA-CF" misses the first five words and hits "PA", giving nylon. "PCTG" reaches only "PC".
MaterialType MaterialTypeFromOrcaName(StringView name, MaterialType fallback) {
    struct Row {
        StringView word;
        MaterialType type;
    };
    static constexpr Row kRows[] = {
        {"PLA", MaterialType::e_pla},     {"PETG", MaterialType::e_petg},
        {"ABS", MaterialType::e_abs},     {"TPU", MaterialType::e_tpu},
        {"Nylon", MaterialType::e_nylon}, {"PA", MaterialType::e_nylon},
        {"PC", MaterialType::e_pc},
    };
    for (const Row& row : kRows) {
        if (name.hasSubString(row.word)) {
            return row.type;
        }
    }
    return fallback;
}

// The inner texts of the /.*TEXT.*/ tests of a condition, at least two characters each.
void ExtractConditionTokens(StringView text, Buffer<String>& tokens) {
    u32 p = 0;
    while (p < text.size()) {
        const u32 a = text.indexOf(".*", p);
        if (a == StringView::npos || a + 2 >= text.size()) {
            return;
        }
        const u32 b = text.indexOf(".*", a + 2);
        if (b == StringView::npos) {
            return;
        }
        if (b - (a + 2) >= 2) {
            tokens.emplace_back(text.substr(a + 2, b - (a + 2)));
        }
        p = b + 2;
    }
}

// "name", "compatible_printers" and "compatible_printers_condition", shared by both kinds.
template <class Preset>
bool ReadIdentity(const JSONNode& node, const StringView& vendor, Preset& out) {
    const JSONNode* name = node.get("name");
    if (!name || name->valueText().empty()) {
        return false;
    }
    out.name = name->valueText();
    out.id = out.name;
    out.vendor = vendor;
    return true;
}

// Appends to both lists. A compatible_printers value that is not an array is ignored, and empty
// entries are dropped.
template <class Preset>
void ReadCompatibility(const JSONNode& node, Preset& out) {
    if (const JSONNode* printers = node.get("compatible_printers");
        printers && printers->isArray()) {
        for (const JSONNode& printer : printers->children()) {
            if (!printer.valueText().empty()) {
                out.compatible_printers.push_back(printer.valueText());
            }
        }
    }
    if (const JSONNode* condition = node.get("compatible_printers_condition")) {
        ExtractConditionTokens(condition->valueText(), out.condition_tokens);
    }
}

}  // namespace

bool PrintProfileCatalog::ParseOrcaPrintProfile(const JSONNode& node, const StringView& vendor,
                                                PrintPreset& out) {
    // A profile without "type" is accepted; only a different type rejects it.
    if (const JSONNode* type = node.get("type");
        type && !EqualsWord(type->valueText(), "process")) {
        return false;
    }
    if (!ReadIdentity(node, vendor, out)) {
        return false;
    }
    ReadQuantity(node, "layer_height", out.layer_height);
    // initial_layer_height is seeded from layer_height first, so a profile without
    // initial_layer_print_height uses the layer height.
    out.initial_layer_height = out.layer_height;
    ReadQuantity(node, "initial_layer_print_height", out.initial_layer_height);
    ReadCount(node, "wall_loops", out.wall_count);
    ReadCount(node, "top_shell_layers", out.top_shell_layers);
    ReadCount(node, "bottom_shell_layers", out.bottom_shell_layers);
    if (const JSONNode* density = node.get("sparse_infill_density")) {
        out.infill_density = ParseOrcaFraction(*density, out.infill_density);
    }
    if (const JSONNode* pattern = node.get("sparse_infill_pattern")) {
        out.infill_pattern = InfillPatternFromOrcaName(pattern->valueText(), out.infill_pattern);
    }
    ReadQuantity(node, "outer_wall_speed", out.outer_wall_speed);
    ReadQuantity(node, "inner_wall_speed", out.inner_wall_speed);
    ReadQuantity(node, "sparse_infill_speed", out.infill_speed);
    ReadQuantity(node, "travel_speed", out.travel_speed);
    ReadQuantity(node, "initial_layer_speed", out.initial_layer_speed);
    if (const JSONNode* support = node.get("enable_support")) {
        // "1" enables support; "0", empty text or unparsable text gives 0, which disables it.
        out.support_enabled = ParseOrcaNumber(*support, 0.0) > 0.5;
    }
    ReadCompatibility(node, out);
    return true;
}

bool PrintProfileCatalog::ParseOrcaFilamentProfile(const JSONNode& node, const StringView& vendor,
                                                   FilamentPreset& out) {
    if (const JSONNode* type = node.get("type");
        type && !EqualsWord(type->valueText(), "filament")) {
        return false;
    }
    if (!ReadIdentity(node, vendor, out)) {
        return false;
    }
    // The type text is kept as written; material changes only when one of the known words matches.
    if (const JSONNode* type = node.get("filament_type")) {
        out.filament_type = MemberValueText(*type);
        out.material = MaterialTypeFromOrcaName(out.filament_type, out.material);
    }
    if (const JSONNode* maker = node.get("filament_vendor")) {
        out.filament_vendor = MemberValueText(*maker);
    }
    ReadQuantity(node, "nozzle_temperature", out.nozzle_temperature);
    // The first plate that gives a number; 0 is one: a bed that is not heated.
    for (const char* key :
         {"hot_plate_temp", "textured_plate_temp", "cool_plate_temp", "eng_plate_temp"}) {
        // Plates are tried in the listed order. Unlike ReadQuantity, any finite value counts here,
        // negatives included. With hot_plate_temp absent and textured_plate_temp "60", the bed
        // temperature becomes 60.
        const JSONNode* member = node.get(key);
        const double value = member ? ParseOrcaNumber(*member, kNaN) : kNaN;
        if (std::isfinite(value)) {
            out.bed_temperature = value;
            break;
        }
    }
    ReadQuantity(node, "filament_flow_ratio", out.flow_ratio);
    ReadCompatibility(node, out);
    return true;
}

}  // namespace Kavro
