#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrinterPreset.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/File.h"
#include "Plintor/INIInterface.h"
#include "Plintor/String.h"

namespace Kavro {

// One printer (machine), stored as "<sanitized title>.ini" in the user's printer_profiles
// folder. Lengths in metres, temperatures in degrees Celsius, the fan as a fraction. Fields are
// named by their INI keys; keys no field binds are kept in `extras` and written again.
class BEADLINE_EXPORT PrinterProfile : public INIInterface {
public:
    PrinterProfile();
    // A profile whose default INI file is FilePathForTitle(title).
    explicit PrinterProfile(const String& title);
    PrinterProfile(const PrinterProfile& other);
    PrinterProfile(PrinterProfile&& other) noexcept;
    PrinterProfile& operator=(const PrinterProfile& other);
    PrinterProfile& operator=(PrinterProfile&& other) noexcept;
    ~PrinterProfile() override;

    void getINI(INIFactory& factory) override;
    void finishReadingINI(INIFactory& factory) override;
    void prepareForINI(INIFactory& factory) override;

    // Sets the title and makes its file the default INI file.
    void setTitle(const String& new_title);

    // <user settings>/printer_profiles/
    static File UserSettingsFolder();
    // Bytes other than '-', '0'-'9', 'A'-'Z', '_', 'a'-'z' become '_'; empty gives "profile".
    static String SanitizeTitle(StringView title);
    static File FilePathForTitle(StringView title);
    // True for the keys that fields bind (such keys never live in `extras`).
    static bool IsBoundKey(StringView key);

    // The extra of that key as a number (a list counts by its first element); `fallback` when
    // absent, empty or not a number.
    double orcaExtraAsFloat(StringView key, double fallback) const;

    // From a catalog preset (millimetres to metres; no heated bed or no fan gives NaN).
    static PrinterProfile FromPreset(const PrinterPreset& preset);

    String title;
    String vendor;
    String printer_model;
    double machine_width = 0.22;
    double machine_depth = 0.22;
    double machine_height = 0.25;
    double machine_nozzle_size = 0.0004;
    double material_diameter = 0.00175;
    u32 machine_extruder_count = 1;
    double material_print_temperature = 200.0;
    double material_bed_temperature = 60.0;  // NaN: no heated bed
    double cool_fan_speed = 1.0;             // NaN: no fan
    String machine_start_gcode;
    String machine_end_gcode;
    String before_layer_change_gcode;
    String layer_change_gcode;
    String time_lapse_gcode;
    String change_filament_gcode;
    String machine_pause_gcode;
    String gcode_flavor;
    String printer_structure;
    String bed_model_path;
    String bed_texture_path;
    ProfileExtras extras;

    // Calls visit(key, field) for every bound field, in file order.
    template <class Visitor>
    void visitFields(Visitor&& visit);
};

template <class Visitor>
void PrinterProfile::visitFields(Visitor&& visit) {
    visit("title", title);
    visit("vendor", vendor);
    visit("printer_model", printer_model);
    visit("machine_width", machine_width);
    visit("machine_depth", machine_depth);
    visit("machine_height", machine_height);
    visit("machine_nozzle_size", machine_nozzle_size);
    visit("material_diameter", material_diameter);
    visit("machine_extruder_count", machine_extruder_count);
    visit("material_print_temperature", material_print_temperature);
    visit("material_bed_temperature", material_bed_temperature);
    visit("cool_fan_speed", cool_fan_speed);
    visit("machine_start_gcode", machine_start_gcode);
    visit("machine_end_gcode", machine_end_gcode);
    visit("before_layer_change_gcode", before_layer_change_gcode);
    visit("layer_change_gcode", layer_change_gcode);
    visit("time_lapse_gcode", time_lapse_gcode);
    visit("change_filament_gcode", change_filament_gcode);
    visit("machine_pause_gcode", machine_pause_gcode);
    visit("gcode_flavor", gcode_flavor);
    visit("printer_structure", printer_structure);
    visit("bed_model_path", bed_model_path);
    visit("bed_texture_path", bed_texture_path);
}

}  // namespace Kavro
