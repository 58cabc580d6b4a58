/*
 * Lets the dialog code reach each part of the print dialog's form through a typed member. The
 * members are grouped in the order setupUi builds them: the fixed profile rows, then six settings
 * tabs, then the block below the tabs. Each tab has a page, a scroll area, a contents widget and a
 * vertical layout of grid groups. Only pointers are stored, so forward declarations are enough.
 */
#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"

// Only pointers to these Qt types are stored, so this header includes no Qt widget headers.
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

namespace Kavro {

// Widget types from the Panelkit headers that PrintDialogUI.cpp includes, declared in Kavro so the
// members name Kavro types.
class Button;
class ProgressWidget;
class QCustomComboBox;
class QCustomLabel;
class QCustomLineEdit;
class QCustomScrollArea;
class QCustomTabWidget;
class Toggle;

// The form of the print dialog: non-owning pointers to its widgets and layouts, each named like
// the object it points to. setupUi builds everything into the host widget; the widgets are Qt
// children of the host.
class BEADLINEINTERFACE_EXPORT PrintDialogUI {
public:
    // Creates all widgets, layouts and spacers inside host and assigns the members. Host is named
    // "PrintDialogUI" only if it has no name, is resized to 360 by 640, and has its slots
    // auto-connected by object name at the end.
    void setupUi(QWidget* host);
    // Resets all texts from the current translation. It needs setupUi to have run, since it
    // dereferences members unchecked, and it blanks the button and estimate texts each time.
    void retranslateUi(QWidget* host);

    // Fixed top.
    QVBoxLayout* main_layout = nullptr;
    // A plain widget, not a group box, that holds the printer and profile rows.
    QWidget* profile_group = nullptr;
    QGridLayout* profile_grid = nullptr;
    QCustomLabel* printer_profile_label = nullptr;
    QCustomComboBox* printer_profile_combo = nullptr;
    Button* select_printer_button = nullptr;
    QCustomLabel* print_profile_label = nullptr;
    QCustomComboBox* print_profile_combo = nullptr;
    // Holds six tabs added in the order quality, strength, speed, support, multimaterial, others;
    // index 0 is shown first.
    QCustomTabWidget* settings_tabs = nullptr;

    // Quality tab.
    QWidget* quality_tab = nullptr;
    // Same chain in all six tabs: the page's layout holds the scroll area, whose resizable
    // contents widget carries the scroll layout of groups.
    QVBoxLayout* quality_tab_layout = nullptr;
    QCustomScrollArea* quality_scroll = nullptr;
    QWidget* quality_scroll_contents = nullptr;
    QVBoxLayout* quality_scroll_layout = nullptr;
    QGroupBox* layer_group = nullptr;
    QGridLayout* layer_grid = nullptr;
    QCustomLabel* layer_height_label = nullptr;
    QCustomLineEdit* layer_height_edit = nullptr;
    QCustomLabel* initial_layer_label = nullptr;
    QCustomLineEdit* initial_layer_edit = nullptr;
    QGroupBox* seam_group = nullptr;
    QGridLayout* seam_grid = nullptr;
    QCustomLabel* seam_position_label = nullptr;
    QCustomComboBox* seam_position_combo = nullptr;
    QGroupBox* precision_group = nullptr;
    QGridLayout* precision_grid = nullptr;
    QCustomLabel* precise_wall_label = nullptr;
    Toggle* precise_wall_toggle = nullptr;
    // Expanding filler in column 2 that keeps the precise wall toggle at its natural width.
    QSpacerItem* precision_spacer = nullptr;
    QGroupBox* walls_surfaces_group = nullptr;
    QGridLayout* walls_surfaces_grid = nullptr;
    QCustomLabel* only_one_wall_top_label = nullptr;
    Toggle* only_one_wall_top_toggle = nullptr;
    // Filler in column 2 of the walls grid, attached at row 0 but widening the column for both
    // toggle rows.
    QSpacerItem* walls_surfaces_spacer = nullptr;
    QCustomLabel* only_one_wall_first_layer_label = nullptr;
    Toggle* only_one_wall_first_layer_toggle = nullptr;
    QGroupBox* orca_features_group = nullptr;
    QGridLayout* orca_features_grid = nullptr;
    QCustomLabel* polyhole_label = nullptr;
    Toggle* polyhole_toggle = nullptr;
    QCustomLabel* adaptive_layer_height_label = nullptr;
    Toggle* adaptive_layer_height_toggle = nullptr;
    QCustomLabel* ironing_enable_label = nullptr;
    Toggle* ironing_enable_toggle = nullptr;
    QCustomLabel* ironing_flow_label = nullptr;
    QCustomLineEdit* ironing_flow_edit = nullptr;
    // Filler attached at row 3, column 2 of the engine features grid; it widens column 2 for all
    // six rows.
    QSpacerItem* orca_features_spacer = nullptr;
    QCustomLabel* pressure_advance_label = nullptr;
    QCustomLineEdit* pressure_advance_edit = nullptr;
    QCustomLabel* input_shaping_label = nullptr;
    Toggle* input_shaping_toggle = nullptr;
    // Vertical filler that KV_TAB_END adds last to the quality scroll layout, keeping the groups
    // at the top. The strength, speed, support, multimaterial and others spacers do the same for
    // their tabs.
    QSpacerItem* quality_spacer = nullptr;

    // Strength tab.
    QWidget* strength_tab = nullptr;
    QVBoxLayout* strength_tab_layout = nullptr;
    QCustomScrollArea* strength_scroll = nullptr;
    QWidget* strength_scroll_contents = nullptr;
    QVBoxLayout* strength_scroll_layout = nullptr;
    QGroupBox* walls_group = nullptr;
    QGridLayout* walls_grid = nullptr;
    QCustomLabel* wall_thickness_label = nullptr;
    QCustomLineEdit* wall_thickness_edit = nullptr;
    QCustomLabel* wall_line_count_label = nullptr;
    QCustomLineEdit* wall_line_count_edit = nullptr;
    QGroupBox* shell_group = nullptr;
    QGridLayout* shell_grid = nullptr;
    QCustomLabel* top_layers_label = nullptr;
    QCustomLineEdit* top_layers_edit = nullptr;
    QCustomLabel* bottom_layers_label = nullptr;
    QCustomLineEdit* bottom_layers_edit = nullptr;
    QCustomLabel* top_bottom_thickness_label = nullptr;
    QCustomLineEdit* top_bottom_thickness_edit = nullptr;
    QGroupBox* infill_group = nullptr;
    QGridLayout* infill_grid = nullptr;
    QCustomLabel* infill_density_label = nullptr;
    QCustomLineEdit* infill_density_edit = nullptr;
    QCustomLabel* infill_pattern_label = nullptr;
    QCustomComboBox* infill_pattern_combo = nullptr;
    // Sits in column 2 of infill row 1, the column that the other infill editors span into.
    Button* infill_pattern_help_button = nullptr;
    QCustomLabel* infill_wall_overlap_label = nullptr;
    QCustomLineEdit* infill_wall_overlap_edit = nullptr;
    QCustomLabel* lightning_infill_label = nullptr;
    Toggle* lightning_infill_toggle = nullptr;
    QSpacerItem* strength_spacer = nullptr;

    // Speed tab.
    QWidget* speed_tab = nullptr;
    QVBoxLayout* speed_tab_layout = nullptr;
    QCustomScrollArea* speed_scroll = nullptr;
    QWidget* speed_scroll_contents = nullptr;
    QVBoxLayout* speed_scroll_layout = nullptr;
    QGroupBox* print_speed_group = nullptr;
    QGridLayout* print_speed_grid = nullptr;
    QCustomLabel* print_speed_label = nullptr;
    QCustomLineEdit* print_speed_edit = nullptr;
    QCustomLabel* infill_speed_label = nullptr;
    QCustomLineEdit* infill_speed_edit = nullptr;
    QGroupBox* perimeter_speed_group = nullptr;
    QGridLayout* perimeter_speed_grid = nullptr;
    QCustomLabel* wall0_speed_label = nullptr;
    QCustomLineEdit* wall0_speed_edit = nullptr;
    QCustomLabel* wallx_speed_label = nullptr;
    QCustomLineEdit* wallx_speed_edit = nullptr;
    QGroupBox* travel_speed_group = nullptr;
    QGridLayout* travel_speed_grid = nullptr;
    QCustomLabel* travel_speed_label = nullptr;
    QCustomLineEdit* travel_speed_edit = nullptr;
    QGroupBox* initial_layer_speed_group = nullptr;
    QGridLayout* initial_layer_speed_grid = nullptr;
    QCustomLabel* initial_layer_speed_label = nullptr;
    QCustomLineEdit* initial_layer_speed_edit = nullptr;
    QSpacerItem* speed_spacer = nullptr;

    // Support tab.
    QWidget* support_tab = nullptr;
    QVBoxLayout* support_tab_layout = nullptr;
    QCustomScrollArea* support_scroll = nullptr;
    QWidget* support_scroll_contents = nullptr;
    QVBoxLayout* support_scroll_layout = nullptr;
    QGroupBox* support_enable_group = nullptr;
    QGridLayout* support_enable_grid = nullptr;
    QCustomLabel* support_toggle_label = nullptr;
    // Its label column takes the spare width, so this toggle sits at the right edge of its group.
    Toggle* support_toggle = nullptr;
    QGroupBox* support_geometry_group = nullptr;
    QGridLayout* support_geometry_grid = nullptr;
    QCustomLabel* support_type_label = nullptr;
    QCustomComboBox* support_type_combo = nullptr;
    QCustomLabel* support_pattern_label = nullptr;
    QCustomComboBox* support_pattern_combo = nullptr;
    QCustomLabel* support_angle_label = nullptr;
    QCustomLineEdit* support_angle_edit = nullptr;
    QCustomLabel* support_z_gap_label = nullptr;
    QCustomLineEdit* support_z_gap_edit = nullptr;
    QSpacerItem* support_spacer = nullptr;

    // Multimaterial tab.
    QWidget* multimaterial_tab = nullptr;
    QVBoxLayout* multimaterial_tab_layout = nullptr;
    QCustomScrollArea* multimaterial_scroll = nullptr;
    QWidget* multimaterial_scroll_contents = nullptr;
    QVBoxLayout* multimaterial_scroll_layout = nullptr;
    // Rich-text, word-wrapping label above the filament group; both setup methods leave it empty.
    QLabel* multimaterial_info_label = nullptr;
    QGroupBox* filament_selector_group = nullptr;
    QGridLayout* filament_selector_grid = nullptr;
    QCustomLabel* filament_preset_label = nullptr;
    QCustomComboBox* filament_preset_combo = nullptr;
    QCustomLabel* filament_index_label = nullptr;
    QCustomComboBox* filament_index_combo = nullptr;
    QCustomLabel* filament_name_label = nullptr;
    QCustomLineEdit* filament_name_edit = nullptr;
    QCustomLabel* filament_material_label = nullptr;
    QCustomComboBox* filament_material_combo = nullptr;
    QCustomLabel* filament_diameter_label = nullptr;
    QCustomLineEdit* filament_diameter_edit = nullptr;
    QCustomLabel* filament_print_temp_label = nullptr;
    QCustomLineEdit* filament_print_temp_edit = nullptr;
    QCustomLabel* filament_bed_temp_label = nullptr;
    QCustomLineEdit* filament_bed_temp_edit = nullptr;
    QCustomLabel* filament_flow_label = nullptr;
    QCustomLineEdit* filament_flow_edit = nullptr;
    QCustomLabel* filament_fan_label = nullptr;
    QCustomLineEdit* filament_fan_edit = nullptr;
    QGroupBox* prime_tower_group = nullptr;
    QGridLayout* prime_tower_grid = nullptr;
    QCustomLabel* prime_tower_enable_label = nullptr;
    Toggle* prime_tower_enable_toggle = nullptr;
    QCustomLabel* prime_tower_size_label = nullptr;
    QCustomLineEdit* prime_tower_size_edit = nullptr;
    QCustomLabel* prime_tower_x_label = nullptr;
    QCustomLineEdit* prime_tower_x_edit = nullptr;
    QCustomLabel* prime_tower_y_label = nullptr;
    QCustomLineEdit* prime_tower_y_edit = nullptr;
    QSpacerItem* multimaterial_spacer = nullptr;

    // Others tab.
    QWidget* others_tab = nullptr;
    QVBoxLayout* others_tab_layout = nullptr;
    QCustomScrollArea* others_scroll = nullptr;
    QWidget* others_scroll_contents = nullptr;
    QVBoxLayout* others_scroll_layout = nullptr;
    QGroupBox* adhesion_group = nullptr;
    QGridLayout* adhesion_grid = nullptr;
    QCustomLabel* adhesion_label = nullptr;
    QCustomComboBox* adhesion_combo = nullptr;
    QGroupBox* retraction_group = nullptr;
    QGridLayout* retraction_grid = nullptr;
    QCustomLabel* retraction_toggle_label = nullptr;
    Toggle* retraction_toggle = nullptr;
    QCustomLabel* retraction_amount_label = nullptr;
    QCustomLineEdit* retraction_amount_edit = nullptr;
    QCustomLabel* retraction_speed_label = nullptr;
    QCustomLineEdit* retraction_speed_edit = nullptr;
    QGroupBox* cooling_group = nullptr;
    QGridLayout* cooling_grid = nullptr;
    QCustomLabel* fan_speed_label = nullptr;
    QCustomLineEdit* fan_speed_edit = nullptr;
    QSpacerItem* others_spacer = nullptr;

    // Below the tabs.
    Button* edit_profile_button = nullptr;
    QGroupBox* scene_scale_group = nullptr;
    QGridLayout* scene_scale_grid = nullptr;
    QCustomLineEdit* effective_scale_edit = nullptr;
    Button* scale_scene_button = nullptr;
    Button* offset_scene_to_center = nullptr;
    // Zero-size, fixed-height item between the scene scale box and the bottom block.
    QSpacerItem* scene_scale_spacer = nullptr;
    // Container for the bottom block. verticalLayout has no spacing or margins, so the estimates
    // frame, status bar and action row sit flush.
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* estimates_frame = nullptr;
    QHBoxLayout* estimates_layout = nullptr;
    QGroupBox* estimates_time_group = nullptr;
    QVBoxLayout* estimates_time_layout = nullptr;
    // Rich-text and centered, and emptied by each retranslateUi call, as is
    // estimates_material_label.
    QLabel* estimates_time_label = nullptr;
    QGroupBox* estimates_material_group = nullptr;
    QVBoxLayout* estimates_material_layout = nullptr;
    QLabel* estimates_material_label = nullptr;
    Button* estimates_breakdown_button = nullptr;
    // Expanding both ways, placed between the estimates frame and the action row.
    ProgressWidget* status_bar = nullptr;
    // Layout with no parent widget of its own, nested into verticalLayout; generate_button takes
    // its spare width.
    QHBoxLayout* action_row = nullptr;
    Button* generate_button = nullptr;
    Button* calibrate_button = nullptr;
    Button* save_button = nullptr;
};

}  // namespace Kavro
