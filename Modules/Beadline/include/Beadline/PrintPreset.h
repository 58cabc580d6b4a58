#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// A process preset of the catalog (millimetres and mm/s).
struct BEADLINE_EXPORT PrintPreset {
    String id;  // a copy of the name
    String name;
    String vendor;  // the vendor folder
    double layer_height = 0.2;
    double initial_layer_height = 0.2;
    u32 wall_count = 2;
    u32 top_shell_layers = 4;
    u32 bottom_shell_layers = 4;
    double infill_density = 0.15;  // fraction
    InfillPattern infill_pattern = InfillPattern::e_grid;
    double outer_wall_speed = 60.0;
    double inner_wall_speed = 150.0;
    double infill_speed = 250.0;
    double travel_speed = 500.0;
    double initial_layer_speed = 30.0;
    bool support_enabled = true;
    Buffer<String> compatible_printers;
    Buffer<String> condition_tokens;
    Buffer<String> compatible_printer_models;
    ProfileExtras extras;
};

}  // namespace Kavro
