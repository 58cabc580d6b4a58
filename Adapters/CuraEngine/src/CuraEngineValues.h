#pragma once

#include "Beadline/PrintSettings.h"

namespace Kavro {

// The values of a job in CuraEngine's units (mm, mm/s, %, °C). Filament values come from the
// first filament, or from the profiles when there is none.
struct CuraValues {
    double width = 0, depth = 0, height = 0;
    double nozzle = 0;
    double filament_diameter = 0;
    double layer_height = 0, initial_layer_height = 0;
    double nozzle_temperature = 0;
    double bed_temperature = 0;
    bool heated_bed = false;
    double fan_percent = 0;  // of the filament, else the print profile
    bool fan_enabled = false;
    double flow_percent = 100;

    static CuraValues From(const PrintSettings& settings) {
        const PrinterProfile& printer = settings.printer;
        const PrintProfile& print = settings.print;
        const FilamentProfile* filament =
            settings.filaments.empty() ? nullptr : &settings.filaments[0];
        CuraValues v;
        v.width = printer.machine_width * 1000.0;
        v.depth = printer.machine_depth * 1000.0;
        v.height = printer.machine_height * 1000.0;
        v.nozzle = printer.machine_nozzle_size * 1000.0;
        v.filament_diameter = (filament ? filament->diameter : printer.material_diameter) * 1000.0;
        v.layer_height = print.layer_height * 1000.0;
        v.initial_layer_height = print.initial_layer_height * 1000.0;
        v.nozzle_temperature =
            filament ? filament->print_temperature : print.material_print_temperature;
        v.heated_bed =
            printer.material_bed_temperature == printer.material_bed_temperature;  // not NaN
        v.bed_temperature = filament ? filament->bed_temperature : print.material_bed_temperature;
        const double fan = filament ? filament->cool_fan_speed : print.cool_fan_speed;
        v.fan_enabled = printer.cool_fan_speed > 0.0 && fan > 0.0;  // false for NaN too
        v.fan_percent = v.fan_enabled ? fan * 100.0 : 0.0;
        v.flow_percent = print.flow_ratio * (filament ? filament->flow_rate : 1.0) * 100.0;
        return v;
    }
};

}  // namespace Kavro
