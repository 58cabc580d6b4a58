/*
 * Stores a printer profile as an INI file in the user's "printer_profiles/" folder, named after
 * its sanitized title. A read binds every field through visitFields, then collects the keys no
 * field claimed into `extras`, sorted by key; a write hands those extras back with bound keys left
 * out. FromPreset turns a parsed printer preset into a profile, and orcaExtraAsFloat reads a
 * number back out of the extras.
 */
#include "Beadline/PrinterProfile.h"

#include <cmath>
#include <limits>

#include "Plintor/FileResource.h"
#include "Plintor/StringStream.h"
#include "ProfileSupport.h"

namespace Kavro {

PrinterProfile::PrinterProfile() = default;

// The default INI file follows the title from the start.
PrinterProfile::PrinterProfile(const String& new_title)
    : INIInterface(FilePathForTitle(new_title)), title(new_title) {}

PrinterProfile::PrinterProfile(const PrinterProfile& other) = default;
PrinterProfile::PrinterProfile(PrinterProfile&& other) noexcept = default;
PrinterProfile& PrinterProfile::operator=(const PrinterProfile& other) = default;
PrinterProfile& PrinterProfile::operator=(PrinterProfile&& other) noexcept = default;
PrinterProfile::~PrinterProfile() = default;

// The factory gets each field's address under its key, so reading and writing share one list of
// keys.
void PrinterProfile::getINI(INIFactory& factory) {
    visitFields([&](StringView key, auto& field) { factory.bind(key, &field); });
}

void PrinterProfile::finishReadingINI(INIFactory& factory) {
    CollectExtras(factory, extras);
}

void PrinterProfile::prepareForINI(INIFactory& factory) {
    WriteExtras<PrinterProfile>(factory, extras);
}

// Setting `title` directly would leave the default INI file at the old name.
void PrinterProfile::setTitle(const String& new_title) {
    title = new_title;
    setDefaultINIFile(FilePathForTitle(title));
}

File PrinterProfile::UserSettingsFolder() {
    File folder = FileResource::PathToUserSettings();
    folder.appendPath("printer_profiles/");
    return folder;
}

String PrinterProfile::SanitizeTitle(StringView title) {
    return SanitizeProfileTitle(title);
}

File PrinterProfile::FilePathForTitle(StringView title) {
    File file = UserSettingsFolder();
    // A title "My Printer" gives "My_Printer.ini".
    file.appendPath(SanitizeTitle(title) + ".ini");
    return file;
}

bool PrinterProfile::IsBoundKey(StringView key) {
    return IsBoundKeyOf<PrinterProfile>(key);
}

// Only the first entry with this key is looked at, and only the text before its first comma:
// "0.4,0.6" gives 0.4. The NaN start value shows when parsing left it unset, so an empty or
// unparsable value gives `fallback`.
double PrinterProfile::orcaExtraAsFloat(StringView key, double fallback) const {
    for (const auto& pair : extras) {
        if (pair.first != key) {
            continue;
        }
        if (pair.second.empty()) {
            return fallback;
        }
        const StringView first = pair.second.substr(0, pair.second.indexOf(','));
        double value = std::numeric_limits<double>::quiet_NaN();
        StringStream<double>::fromString(first, value);
        return std::isnan(value) ? fallback : value;
    }
    return fallback;
}

PrinterProfile PrinterProfile::FromPreset(const PrinterPreset& preset) {
    PrinterProfile p;
    p.title = preset.name;
    p.vendor = preset.vendor;
    // An empty model falls back to the preset's name.
    p.printer_model = preset.printer_model.empty() ? preset.name : preset.printer_model;
    // The sizes are scaled by 0.001, so 220 becomes 0.22.
    p.machine_width = preset.machine_width * 0.001;
    p.machine_depth = preset.machine_depth * 0.001;
    p.machine_height = preset.machine_height * 0.001;
    p.machine_nozzle_size = preset.nozzle_diameter * 0.001;
    // NaN marks a value the printer has no hardware for.
    if (!preset.heated_bed) {
        p.material_bed_temperature = std::numeric_limits<double>::quiet_NaN();
    }
    if (!preset.fan) {
        p.cool_fan_speed = std::numeric_limits<double>::quiet_NaN();
    }
    p.machine_start_gcode = preset.start_gcode;
    p.machine_end_gcode = preset.end_gcode;
    p.before_layer_change_gcode = preset.before_layer_gcode;
    p.layer_change_gcode = preset.layer_gcode;
    p.time_lapse_gcode = preset.timelapse_gcode;
    p.change_filament_gcode = preset.filament_change_gcode;
    p.machine_pause_gcode = preset.pause_gcode;
    p.gcode_flavor = preset.gcode_flavor;
    p.printer_structure = preset.printer_structure;
    p.bed_model_path = preset.bed_model_path;
    p.bed_texture_path = preset.bed_texture_path;
    // A source key equal to a bound key would be written twice and could override the field.
    p.extras = UnboundExtras<PrinterProfile>(preset.extras);
    return p;
}

}  // namespace Kavro
