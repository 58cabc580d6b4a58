#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/PrintPreset.h"
#include "Beadline/ProfileExtras.h"
#include "Plintor/Angle.h"
#include "Plintor/File.h"
#include "Plintor/INIInterface.h"
#include "Plintor/String.h"

namespace Kavro {

// One print (process) setting, stored as "<sanitized title>.ini" in the user's print_profiles
// folder. Lengths in metres, speeds in m/s, temperatures in degrees Celsius, fractions as 1.0 =
// 100 %, angles as Angle<double> (degrees in the file). Fields are named by their INI keys;
// keys no field binds are kept in `extras` and written again.
class BEADLINE_EXPORT PrintProfile : public INIInterface {
public:
    PrintProfile();
    // A profile whose default INI file is FilePathForTitle(title).
    explicit PrintProfile(StringView title);
    PrintProfile(const PrintProfile& other);
    PrintProfile(PrintProfile&& other) noexcept;
    PrintProfile& operator=(const PrintProfile& other);
    PrintProfile& operator=(PrintProfile&& other) noexcept;
    ~PrintProfile() override;

    void getINI(INIFactory& factory) override;
    void finishReadingINI(INIFactory& factory) override;
    void prepareForINI(INIFactory& factory) override;

    // Sets the title and makes its file the default INI file.
    void setTitle(const StringView& new_title);

    // <user settings>/print_profiles/
    static File UserSettingsFolder();
    // Bytes other than '-', '0'-'9', 'A'-'Z', '_', 'a'-'z' become '_'; empty gives "profile".
    static String SanitizeTitle(StringView title);
    static File FilePathForTitle(StringView title);
    // True for the keys that fields bind (such keys never live in `extras`).
    static bool IsBoundKey(StringView key);

    // From a catalog preset (millimetres and mm/s to metres and m/s).
    static PrintProfile FromPreset(const PrintPreset& preset);

    String title;
    double layer_height = 0.0002;
    double initial_layer_height = 0.0003;
    SeamPosition seam_position = SeamPosition::e_aligned;
    bool precise_wall = true;
    bool only_one_wall_top = true;
    bool only_one_wall_first_layer = false;
    double wall_thickness = 0.0008;
    u32 wall_line_count = 2;
    u32 top_layers = 4;
    u32 bottom_layers = 4;
    double top_bottom_thickness = 0.0008;
    double infill_sparse_density = 0.2;
    InfillPattern infill_pattern = InfillPattern::e_grid;
    double infill_wall_overlap = 0.15;
    double speed_print = 0.05;
    double speed_infill = 0.05;
    double speed_wall_0 = 0.025;
    double speed_wall_x = 0.04;
    double speed_travel = 0.15;
    double speed_initial_layer = 0.02;
    double material_print_temperature = 200.0;
    double material_bed_temperature = 60.0;
    bool retraction_enable = true;
    double retraction_amount = 0.005;
    double retraction_speed = 0.045;
    bool support_enable = true;
    SupportType support_type = SupportType::e_everywhere;
    SupportPattern support_pattern = SupportPattern::e_zigzag;
    Angle<double> support_angle = Angle<double>::FromInternal(8192.0);  // 45 degrees
    double support_z_gap = 0.0002;
    AdhesionType adhesion_type = AdhesionType::e_skirt;
    double cool_fan_speed = 1.0;
    bool prime_tower_enable = false;
    double prime_tower_size = 0.02;
    double prime_tower_position_x = 0.2;
    double prime_tower_position_y = 0.2;
    bool polyhole_compensation = false;
    double pressure_advance = 0.0;
    bool input_shaping_enable = false;
    bool adaptive_layer_height = false;
    bool ironing_enable = false;
    double ironing_flow = 0.1;
    bool lightning_infill = false;
    double flow_ratio = 1.0;
    double max_volumetric_speed = 0.0;  // 0: not set
    double input_shaping_freq_x = 0.0;  // 0: not set
    double input_shaping_freq_y = 0.0;  // 0: not set
    double input_shaping_damping = 0.1;
    double junction_deviation = 0.0;  // 0: not set
    ProfileExtras extras;

    // Calls visit(key, field) for every bound field, in file order.
    template <class Visitor>
    void visitFields(Visitor&& visit);
};

template <class Visitor>
void PrintProfile::visitFields(Visitor&& visit) {
    visit("title", title);
    visit("layer_height", layer_height);
    visit("initial_layer_height", initial_layer_height);
    visit("seam_position", seam_position);
    visit("precise_wall", precise_wall);
    visit("only_one_wall_top", only_one_wall_top);
    visit("only_one_wall_first_layer", only_one_wall_first_layer);
    visit("wall_thickness", wall_thickness);
    visit("wall_line_count", wall_line_count);
    visit("top_layers", top_layers);
    visit("bottom_layers", bottom_layers);
    visit("top_bottom_thickness", top_bottom_thickness);
    visit("infill_sparse_density", infill_sparse_density);
    visit("infill_pattern", infill_pattern);
    visit("infill_wall_overlap", infill_wall_overlap);
    visit("speed_print", speed_print);
    visit("speed_infill", speed_infill);
    visit("speed_wall_0", speed_wall_0);
    visit("speed_wall_x", speed_wall_x);
    visit("speed_travel", speed_travel);
    visit("speed_initial_layer", speed_initial_layer);
    visit("material_print_temperature", material_print_temperature);
    visit("material_bed_temperature", material_bed_temperature);
    visit("retraction_enable", retraction_enable);
    visit("retraction_amount", retraction_amount);
    visit("retraction_speed", retraction_speed);
    visit("support_enable", support_enable);
    visit("support_type", support_type);
    visit("support_pattern", support_pattern);
    visit("support_angle", support_angle);
    visit("support_z_gap", support_z_gap);
    visit("adhesion_type", adhesion_type);
    visit("cool_fan_speed", cool_fan_speed);
    visit("prime_tower_enable", prime_tower_enable);
    visit("prime_tower_size", prime_tower_size);
    visit("prime_tower_position_x", prime_tower_position_x);
    visit("prime_tower_position_y", prime_tower_position_y);
    visit("polyhole_compensation", polyhole_compensation);
    visit("pressure_advance", pressure_advance);
    visit("input_shaping_enable", input_shaping_enable);
    visit("adaptive_layer_height", adaptive_layer_height);
    visit("ironing_enable", ironing_enable);
    visit("ironing_flow", ironing_flow);
    visit("lightning_infill", lightning_infill);
    visit("flow_ratio", flow_ratio);
    visit("max_volumetric_speed", max_volumetric_speed);
    visit("input_shaping_freq_x", input_shaping_freq_x);
    visit("input_shaping_freq_y", input_shaping_freq_y);
    visit("input_shaping_damping", input_shaping_damping);
    visit("junction_deviation", junction_deviation);
}

}  // namespace Kavro
