#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/FilamentPreset.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/JSONNode.h"
#include "Plintor/String.h"

namespace Kavro {

// One extruder's filament; fields named by their JSON keys.
struct BEADLINE_EXPORT FilamentProfile {
    String name = "Default";
    u8 color_r = 255;
    u8 color_g = 255;
    u8 color_b = 255;
    u8 color_a = 255;
    MaterialType material_type = MaterialType::e_pla;
    double diameter = 0.00175;  // m
    double print_temperature = 200.0;
    double bed_temperature = 60.0;
    double flow_rate = 1.0;
    double cool_fan_speed = 1.0;
    ProfileExtras extras;

    JSONNode toJSONNode() const;
    // Reads the keys present; absent keys leave their fields alone. `extras` is replaced.
    void fromJSONNode(const JSONNode& node);

    static FilamentProfile FromPreset(const FilamentPreset& preset);
};

}  // namespace Kavro
