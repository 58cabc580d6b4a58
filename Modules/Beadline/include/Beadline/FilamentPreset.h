#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// A filament preset of the catalog.
struct BEADLINE_EXPORT FilamentPreset {
    String id;  // a copy of the name
    String name;
    String vendor;  // the vendor folder
    String filament_vendor;
    String filament_type;  // as written in the profile
    MaterialType material = MaterialType::e_pla;
    double nozzle_temperature = 210.0;  // degrees Celsius
    double bed_temperature = 60.0;      // degrees Celsius
    double flow_ratio = 1.0;
    Buffer<String> compatible_printers;
    Buffer<String> condition_tokens;
    Buffer<String> compatible_printer_models;
    ProfileExtras extras;
};

}  // namespace Kavro
