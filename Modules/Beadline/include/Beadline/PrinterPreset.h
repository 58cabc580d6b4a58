/*
 * Holds one printer of the catalog's library; PrintProfileCatalog::ParseOrcaPrinterProfile fills
 * it, and PrinterProfile::FromPreset turns it into a user profile in metres.
 */
#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/String.h"

namespace Kavro {

// A printer of the catalog (lengths in millimetres).
struct BEADLINE_EXPORT PrinterPreset {
    String id;
    String name;
    String printer_model;
    String vendor;
    // ParseOrcaPrinterProfile accepts a preset only when this print volume is finite.
    double machine_width = 0.0;
    double machine_depth = 0.0;
    double machine_height = 0.0;
    double nozzle_diameter = 0.4;
    // PrinterProfile::FromPreset gives a NaN bed temperature when this is false, as it gives a NaN
    // fan speed for `fan`.
    bool heated_bed = true;
    bool fan = true;
    String start_gcode;
    String end_gcode;
    String before_layer_gcode;
    String layer_gcode;
    String timelapse_gcode;
    String filament_change_gcode;
    String pause_gcode;
    String gcode_flavor;
    String printer_structure;
    ProfileExtras extras;
    String icon_file_path;
    String bed_model_path;
    String bed_texture_path;
};

}  // namespace Kavro
