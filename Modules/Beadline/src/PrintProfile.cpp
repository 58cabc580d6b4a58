/*
 * Holds a print profile that is saved as an INI file in the user's "print_profiles/" folder, with
 * the file named after the sanitized title. Every field is bound to the INI factory through
 * visitFields. After a read, CollectExtras fills extras from the factory, and before a write,
 * WriteExtras<PrintProfile> hands extras back, so keys outside the bound fields go round with the
 * profile. FromPreset builds a profile from a preset by converting its units.
 */
#include "Beadline/PrintProfile.h"

#include "Plintor/FileResource.h"
#include "ProfileSupport.h"

namespace Kavro {

PrintProfile::PrintProfile() = default;

// The INI path is derived from the title here, and setTitle derives it again, so title and file
// stay in step.
PrintProfile::PrintProfile(StringView new_title)
    : INIInterface(FilePathForTitle(new_title)), title(new_title) {}

PrintProfile::PrintProfile(const PrintProfile& other) = default;
PrintProfile::PrintProfile(PrintProfile&& other) noexcept = default;
PrintProfile& PrintProfile::operator=(const PrintProfile& other) = default;
PrintProfile& PrintProfile::operator=(PrintProfile&& other) noexcept = default;
PrintProfile::~PrintProfile() = default;

void PrintProfile::getINI(INIFactory& factory) {
    visitFields([&](StringView key, auto& field) { factory.bind(key, &field); });
}

void PrintProfile::finishReadingINI(INIFactory& factory) {
    CollectExtras(factory, extras);
}

void PrintProfile::prepareForINI(INIFactory& factory) {
    WriteExtras<PrintProfile>(factory, extras);
}

void PrintProfile::setTitle(const StringView& new_title) {
    title = new_title;
    setDefaultINIFile(FilePathForTitle(title));
}

File PrintProfile::UserSettingsFolder() {
    File folder = FileResource::PathToUserSettings();
    folder.appendPath("print_profiles/");
    return folder;
}

String PrintProfile::SanitizeTitle(StringView title) {
    return SanitizeProfileTitle(title);
}

File PrintProfile::FilePathForTitle(StringView title) {
    File file = UserSettingsFolder();
    // The file is the sanitized title plus ".ini" in the print profile folder, so two titles that
    // sanitize to the same text share one file.
    file.appendPath(SanitizeTitle(title) + ".ini");
    return file;
}

bool PrintProfile::IsBoundKey(StringView key) {
    return IsBoundKeyOf<PrintProfile>(key);
}

PrintProfile PrintProfile::FromPreset(const PrintPreset& preset) {
    PrintProfile p;
    p.title = preset.name;
    // Preset lengths and speeds are scaled by 0.001, so a preset layer height of 200 becomes 0.2.
    p.layer_height = preset.layer_height * 0.001;
    p.initial_layer_height = preset.initial_layer_height * 0.001;
    p.wall_line_count = preset.wall_count;
    p.top_layers = preset.top_shell_layers;
    p.bottom_layers = preset.bottom_shell_layers;
    p.infill_sparse_density = preset.infill_density;
    p.infill_pattern = preset.infill_pattern;
    p.speed_wall_0 = preset.outer_wall_speed * 0.001;
    p.speed_wall_x = preset.inner_wall_speed * 0.001;
    p.speed_infill = preset.infill_speed * 0.001;
    p.speed_travel = preset.travel_speed * 0.001;
    p.speed_initial_layer = preset.initial_layer_speed * 0.001;
    // The preset has no general print speed, so it takes the inner wall speed, which is already
    // scaled.
    p.speed_print = p.speed_wall_x;
    p.support_enable = preset.support_enabled;
    // A source key equal to a bound key would be written twice and could override the field.
    p.extras = UnboundExtras<PrintProfile>(preset.extras);
    return p;
}

}  // namespace Kavro
