/*
 * Converts a filament profile to and from JSON nodes with the SettingsJSON helpers, and builds one
 * from a library filament preset. Colours are read from JSON only as a complete red, green and
 * blue set.
 */
#include "Beadline/FilamentProfile.h"

#include "SettingsJSON.h"

namespace Kavro {

using namespace SettingsJSON;

JSONNode FilamentProfile::toJSONNode() const {
    JSONNode node;
    node.makeObject();
    Put(node, "name", name);
    Put(node, "color_r", u32(color_r));
    Put(node, "color_g", u32(color_g));
    Put(node, "color_b", u32(color_b));
    Put(node, "color_a", u32(color_a));
    Put(node, "material_type", material_type);
    Put(node, "diameter", diameter);
    Put(node, "print_temperature", print_temperature);
    Put(node, "bed_temperature", bed_temperature);
    Put(node, "flow_rate", flow_rate);
    Put(node, "cool_fan_speed", cool_fan_speed);
    PutExtras(node, "extras", extras);
    return node;
}

// extras is cleared first and then refilled with every extra the node holds, since the filter
// accepts any key.
void FilamentProfile::fromJSONNode(const JSONNode& node) {
    Get(node, "name", name);
    // Colours change only when red, green and blue are all present. A missing alpha then becomes
    // 255, and a red of 300, for example, is stored as 44.
    if (node.hasNode("color_r") && node.hasNode("color_g") && node.hasNode("color_b")) {
        // Each byte is the low 8 bits of the number; a text that is no number keeps its byte.
        u32 r = color_r;
        u32 g = color_g;
        u32 b = color_b;
        u32 a = 255;
        Get(node, "color_r", r);
        Get(node, "color_g", g);
        Get(node, "color_b", b);
        if (node.hasNode("color_a")) {
            a = color_a;
            Get(node, "color_a", a);
        }
        color_r = u8(r);
        color_g = u8(g);
        color_b = u8(b);
        color_a = u8(a);
    }
    Get(node, "diameter", diameter);
    Get(node, "print_temperature", print_temperature);
    Get(node, "bed_temperature", bed_temperature);
    Get(node, "flow_rate", flow_rate);
    Get(node, "cool_fan_speed", cool_fan_speed);
    GetEnum(node, "material_type", material_type);
    extras.clear();
    GetExtras(node, "extras", extras, [](StringView) { return true; });
}

// Only the name, material, temperatures, flow ratio and extras come from the preset. Colour,
// diameter and fan speed keep the values of a default-constructed FilamentProfile.
FilamentProfile FilamentProfile::FromPreset(const FilamentPreset& preset) {
    FilamentProfile f;
    f.name = preset.name;
    f.material_type = preset.material;
    f.print_temperature = preset.nozzle_temperature;
    f.bed_temperature = preset.bed_temperature;
    f.flow_rate = preset.flow_ratio;
    f.extras = preset.extras;
    return f;
}

}  // namespace Kavro
