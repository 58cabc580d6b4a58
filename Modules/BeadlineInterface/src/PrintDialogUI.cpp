/*
 * Builds the print dialog's widget tree into a host widget and fills in its translatable texts.
 * setupUi creates each widget, layout and spacer through a few macros that store the object in the
 * PrintDialogUI member of the same name, passing that name along as its object name. It nests them
 * as a profile row at the top, a tab widget of six scrolling tabs made of label/editor grid
 * groups, then the scene scale box, the estimates, the status bar and the action buttons.
 * retranslateUi then sets every label, title and tab text through Tr. Because it dereferences the
 * members, setupUi must run first, and the closing connectSlotsByName pass relies on the object
 * names assigned here.
 */
#include "PrintDialogUI.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "Panelkit/Button.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/Toggle.h"

#include "FormObjects.h"

namespace Kavro {

namespace {

// Horizontal filler for column 2 of a toggle grid. Its preferred width is zero but it is Expanding
// horizontally, so the grid hands it the spare width and the toggle column keeps its natural size
// instead of stretching across the group. The 20 is only its preferred height.
QSpacerItem* ToggleSpacer() {
    return new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Vertical filler appended as the last item of each tab's scroll layout. Being Expanding
// vertically, it takes the leftover height, so the groups stay packed at the top when the tab is
// taller than its content.
QSpacerItem* TabEndSpacer() {
    return new QSpacerItem(0, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// Looks the text up under the fixed "PrintDialogUI" translation context, so translation files must
// list these strings under that context. When no translation is found, Qt returns the source text,
// so the English strings show.
QString Tr(const char* text) {
    return QCoreApplication::translate("PrintDialogUI", text);
}

}  // namespace

// Object names are the member names.
#define KV_MAKE(member, Type, parent) member = MakeFormObject<Type>(parent, #member)
// A group box with its grid inside a tab's content.
#define KV_GROUP(group, grid, contents)  \
    KV_MAKE(group, QGroupBox, contents); \
    KV_MAKE(grid, QGridLayout, group)
// A label and its editor on one grid row.
#define KV_ROW(grid, group, row, label, Editor, editor) \
    KV_MAKE(label, QCustomLabel, group);                \
    grid->addWidget(label, row, 0);                     \
    KV_MAKE(editor, Editor, group);                     \
    grid->addWidget(editor, row, 1)
// The page, scroll area and content widget of a tab.
#define KV_TAB_BEGIN(prefix)                                             \
    prefix##_tab = new QWidget();                                        \
    prefix##_tab->setObjectName(#prefix "_tab");                         \
    KV_MAKE(prefix##_tab_layout, QVBoxLayout, prefix##_tab);             \
    prefix##_tab_layout->setContentsMargins(0, 0, 0, 0);                 \
    KV_MAKE(prefix##_scroll, QCustomScrollArea, prefix##_tab);           \
    prefix##_scroll->setWidgetResizable(true);                           \
    prefix##_scroll_contents = new QWidget();                            \
    prefix##_scroll_contents->setObjectName(#prefix "_scroll_contents"); \
    KV_MAKE(prefix##_scroll_layout, QVBoxLayout, prefix##_scroll_contents)
// Closes a tab opened by KV_TAB_BEGIN with the same prefix. It appends the end spacer last, gives
// the contents widget a starting size (for example 340 by 545 for quality) and hands it to the
// scroll area only after it is filled. It then adds the page to settings_tabs with an empty title
// that retranslateUi fills. Tab indexes follow the order of these calls, so quality is 0 and
// others is 5.
#define KV_TAB_END(prefix, width, height)                              \
    prefix##_spacer = TabEndSpacer();                                  \
    prefix##_scroll_layout->addItem(prefix##_spacer);                  \
    prefix##_scroll_contents->setGeometry(QRect(0, 0, width, height)); \
    prefix##_scroll->setWidget(prefix##_scroll_contents);              \
    prefix##_tab_layout->addWidget(prefix##_scroll);                   \
    settings_tabs->addTab(prefix##_tab, QString())

// Builds the form into host and assigns the members, which start out null. Call it once before any
// member is read or retranslateUi runs.
void PrintDialogUI::setupUi(QWidget* host) {
    // A name the caller already gave host is kept; only an unnamed host gets "PrintDialogUI".
    if (host->objectName().isEmpty()) {
        host->setObjectName("PrintDialogUI");
    }
    // Starting size only; the layouts built below decide how the content fills it.
    host->resize(360, 640);
    KV_MAKE(main_layout, QVBoxLayout, host);
    main_layout->setContentsMargins(0, 0, 0, 0);

    // A plain QWidget rather than a group box, so the printer and profile rows get no frame or
    // title.
    KV_MAKE(profile_group, QWidget, host);
    KV_MAKE(profile_grid, QGridLayout, profile_group);
    KV_MAKE(printer_profile_label, QCustomLabel, profile_group);
    profile_grid->addWidget(printer_profile_label, 0, 0);
    KV_MAKE(printer_profile_combo, QCustomComboBox, profile_group);
    profile_grid->addWidget(printer_profile_combo, 0, 1);
    KV_MAKE(select_printer_button, Button, profile_group);
    // The select button spans columns 2 and 3 of row 0, and the print profile combo on row 1 spans
    // columns 1 to 3, so the combo ends at the button's right edge.
    profile_grid->addWidget(select_printer_button, 0, 2, 1, 2);
    KV_MAKE(print_profile_label, QCustomLabel, profile_group);
    profile_grid->addWidget(print_profile_label, 1, 0);
    KV_MAKE(print_profile_combo, QCustomComboBox, profile_group);
    profile_grid->addWidget(print_profile_combo, 1, 1, 1, 3);
    // Column 1 holds the combos and takes all spare width; the labels and the button keep their
    // natural width.
    profile_grid->setColumnStretch(1, 1);
    main_layout->addWidget(profile_group);

    // Each KV_TAB_END below adds a page to it; it goes into main_layout only after all six tabs
    // are built.
    KV_MAKE(settings_tabs, QCustomTabWidget, host);

    // Quality.
    KV_TAB_BEGIN(quality);
    // Each group follows one pattern. KV_GROUP makes a group box with its grid inside the tab
    // contents, and KV_ROW puts the label in column 0 and the editor in column 1 of the given row.
    // setColumnStretch(1, 1) lets the editors take the spare width, and the group is then appended
    // to the scroll layout, so groups appear top to bottom in code order.
    KV_GROUP(layer_group, layer_grid, quality_scroll_contents);
    KV_ROW(layer_grid, layer_group, 0, layer_height_label, QCustomLineEdit, layer_height_edit);
    KV_ROW(layer_grid, layer_group, 1, initial_layer_label, QCustomLineEdit, initial_layer_edit);
    layer_grid->setColumnStretch(1, 1);
    quality_scroll_layout->addWidget(layer_group);
    KV_GROUP(seam_group, seam_grid, quality_scroll_contents);
    KV_ROW(seam_grid, seam_group, 0, seam_position_label, QCustomComboBox, seam_position_combo);
    seam_grid->setColumnStretch(1, 1);
    quality_scroll_layout->addWidget(seam_group);
    KV_GROUP(precision_group, precision_grid, quality_scroll_contents);
    // No column stretch here: the toggle keeps its size and the ToggleSpacer in column 2 takes the
    // rest.
    KV_ROW(precision_grid, precision_group, 0, precise_wall_label, Toggle, precise_wall_toggle);
    precision_spacer = ToggleSpacer();
    precision_grid->addItem(precision_spacer, 0, 2);
    quality_scroll_layout->addWidget(precision_group);
    KV_GROUP(walls_surfaces_group, walls_surfaces_grid, quality_scroll_contents);
    KV_ROW(walls_surfaces_grid, walls_surfaces_group, 0, only_one_wall_top_label, Toggle,
           only_one_wall_top_toggle);
    // The spacer sits on row 0, but grid columns are shared by all rows, so it also keeps the row
    // 1 toggle at its natural width.
    walls_surfaces_spacer = ToggleSpacer();
    walls_surfaces_grid->addItem(walls_surfaces_spacer, 0, 2);
    KV_ROW(walls_surfaces_grid, walls_surfaces_group, 1, only_one_wall_first_layer_label, Toggle,
           only_one_wall_first_layer_toggle);
    quality_scroll_layout->addWidget(walls_surfaces_group);
    KV_GROUP(orca_features_group, orca_features_grid, quality_scroll_contents);
    KV_ROW(orca_features_grid, orca_features_group, 0, polyhole_label, Toggle, polyhole_toggle);
    KV_ROW(orca_features_grid, orca_features_group, 1, adaptive_layer_height_label, Toggle,
           adaptive_layer_height_toggle);
    KV_ROW(orca_features_grid, orca_features_group, 2, ironing_enable_label, Toggle,
           ironing_enable_toggle);
    KV_ROW(orca_features_grid, orca_features_group, 3, ironing_flow_label, QCustomLineEdit,
           ironing_flow_edit);
    // The column 2 spacer is attached at row 3, beside the ironing flow edit. It still widens
    // column 2 for all six rows, which keeps every toggle and edit in column 1 at its natural
    // width.
    orca_features_spacer = ToggleSpacer();
    orca_features_grid->addItem(orca_features_spacer, 3, 2);
    KV_ROW(orca_features_grid, orca_features_group, 4, pressure_advance_label, QCustomLineEdit,
           pressure_advance_edit);
    KV_ROW(orca_features_grid, orca_features_group, 5, input_shaping_label, Toggle,
           input_shaping_toggle);
    quality_scroll_layout->addWidget(orca_features_group);
    KV_TAB_END(quality, 340, 545);

    // Strength.
    KV_TAB_BEGIN(strength);
    KV_GROUP(walls_group, walls_grid, strength_scroll_contents);
    KV_ROW(walls_grid, walls_group, 0, wall_thickness_label, QCustomLineEdit, wall_thickness_edit);
    KV_ROW(walls_grid, walls_group, 1, wall_line_count_label, QCustomLineEdit,
           wall_line_count_edit);
    walls_grid->setColumnStretch(1, 1);
    strength_scroll_layout->addWidget(walls_group);
    KV_GROUP(shell_group, shell_grid, strength_scroll_contents);
    KV_ROW(shell_grid, shell_group, 0, top_layers_label, QCustomLineEdit, top_layers_edit);
    KV_ROW(shell_grid, shell_group, 1, bottom_layers_label, QCustomLineEdit, bottom_layers_edit);
    KV_ROW(shell_grid, shell_group, 2, top_bottom_thickness_label, QCustomLineEdit,
           top_bottom_thickness_edit);
    shell_grid->setColumnStretch(1, 1);
    strength_scroll_layout->addWidget(shell_group);
    KV_GROUP(infill_group, infill_grid, strength_scroll_contents);
    // Rows 0, 2 and 3 are built by hand so their editors can span columns 1 and 2. Row 1 leaves
    // column 2 to the pattern help button, so all infill editors end at the same right edge.
    KV_MAKE(infill_density_label, QCustomLabel, infill_group);
    infill_grid->addWidget(infill_density_label, 0, 0);
    KV_MAKE(infill_density_edit, QCustomLineEdit, infill_group);
    infill_grid->addWidget(infill_density_edit, 0, 1, 1, 2);
    KV_ROW(infill_grid, infill_group, 1, infill_pattern_label, QCustomComboBox,
           infill_pattern_combo);
    KV_MAKE(infill_pattern_help_button, Button, infill_group);
    infill_pattern_help_button->setAutoRaise(true);
    infill_grid->addWidget(infill_pattern_help_button, 1, 2);
    KV_MAKE(infill_wall_overlap_label, QCustomLabel, infill_group);
    infill_grid->addWidget(infill_wall_overlap_label, 2, 0);
    KV_MAKE(infill_wall_overlap_edit, QCustomLineEdit, infill_group);
    infill_grid->addWidget(infill_wall_overlap_edit, 2, 1, 1, 2);
    KV_MAKE(lightning_infill_label, QCustomLabel, infill_group);
    infill_grid->addWidget(lightning_infill_label, 3, 0);
    KV_MAKE(lightning_infill_toggle, Toggle, infill_group);
    infill_grid->addWidget(lightning_infill_toggle, 3, 1, 1, 2);
    infill_grid->setColumnStretch(1, 1);
    strength_scroll_layout->addWidget(infill_group);
    KV_TAB_END(strength, 340, 409);

    // Speed.
    KV_TAB_BEGIN(speed);
    KV_GROUP(print_speed_group, print_speed_grid, speed_scroll_contents);
    KV_ROW(print_speed_grid, print_speed_group, 0, print_speed_label, QCustomLineEdit,
           print_speed_edit);
    KV_ROW(print_speed_grid, print_speed_group, 1, infill_speed_label, QCustomLineEdit,
           infill_speed_edit);
    print_speed_grid->setColumnStretch(1, 1);
    speed_scroll_layout->addWidget(print_speed_group);
    KV_GROUP(perimeter_speed_group, perimeter_speed_grid, speed_scroll_contents);
    KV_ROW(perimeter_speed_grid, perimeter_speed_group, 0, wall0_speed_label, QCustomLineEdit,
           wall0_speed_edit);
    KV_ROW(perimeter_speed_grid, perimeter_speed_group, 1, wallx_speed_label, QCustomLineEdit,
           wallx_speed_edit);
    perimeter_speed_grid->setColumnStretch(1, 1);
    speed_scroll_layout->addWidget(perimeter_speed_group);
    KV_GROUP(travel_speed_group, travel_speed_grid, speed_scroll_contents);
    KV_ROW(travel_speed_grid, travel_speed_group, 0, travel_speed_label, QCustomLineEdit,
           travel_speed_edit);
    travel_speed_grid->setColumnStretch(1, 1);
    speed_scroll_layout->addWidget(travel_speed_group);
    KV_GROUP(initial_layer_speed_group, initial_layer_speed_grid, speed_scroll_contents);
    KV_ROW(initial_layer_speed_grid, initial_layer_speed_group, 0, initial_layer_speed_label,
           QCustomLineEdit, initial_layer_speed_edit);
    initial_layer_speed_grid->setColumnStretch(1, 1);
    speed_scroll_layout->addWidget(initial_layer_speed_group);
    KV_TAB_END(speed, 340, 370);

    // Support.
    KV_TAB_BEGIN(support);
    KV_GROUP(support_enable_group, support_enable_grid, support_scroll_contents);
    KV_ROW(support_enable_grid, support_enable_group, 0, support_toggle_label, Toggle,
           support_toggle);
    // Here the label column 0 takes the spare width instead of column 1, which pushes the support
    // toggle to the right edge of its group.
    support_enable_grid->setColumnStretch(0, 1);
    support_scroll_layout->addWidget(support_enable_group);
    KV_GROUP(support_geometry_group, support_geometry_grid, support_scroll_contents);
    KV_ROW(support_geometry_grid, support_geometry_group, 0, support_type_label, QCustomComboBox,
           support_type_combo);
    KV_ROW(support_geometry_grid, support_geometry_group, 1, support_pattern_label, QCustomComboBox,
           support_pattern_combo);
    KV_ROW(support_geometry_grid, support_geometry_group, 2, support_angle_label, QCustomLineEdit,
           support_angle_edit);
    KV_ROW(support_geometry_grid, support_geometry_group, 3, support_z_gap_label, QCustomLineEdit,
           support_z_gap_edit);
    support_geometry_grid->setColumnStretch(1, 1);
    support_scroll_layout->addWidget(support_geometry_group);
    KV_TAB_END(support, 354, 331);

    // Multimaterial.
    KV_TAB_BEGIN(multimaterial);
    // Rich-text, word-wrapped label above the filament groups. retranslateUi sets it to empty
    // text, so it shows nothing until other code gives it text.
    KV_MAKE(multimaterial_info_label, QLabel, multimaterial_scroll_contents);
    multimaterial_info_label->setTextFormat(Qt::RichText);
    multimaterial_info_label->setWordWrap(true);
    multimaterial_scroll_layout->addWidget(multimaterial_info_label);
    KV_GROUP(filament_selector_group, filament_selector_grid, multimaterial_scroll_contents);
    KV_ROW(filament_selector_grid, filament_selector_group, 0, filament_preset_label,
           QCustomComboBox, filament_preset_combo);
    KV_ROW(filament_selector_grid, filament_selector_group, 1, filament_index_label,
           QCustomComboBox, filament_index_combo);
    KV_ROW(filament_selector_grid, filament_selector_group, 2, filament_name_label, QCustomLineEdit,
           filament_name_edit);
    KV_ROW(filament_selector_grid, filament_selector_group, 3, filament_material_label,
           QCustomComboBox, filament_material_combo);
    KV_ROW(filament_selector_grid, filament_selector_group, 4, filament_diameter_label,
           QCustomLineEdit, filament_diameter_edit);
    KV_ROW(filament_selector_grid, filament_selector_group, 5, filament_print_temp_label,
           QCustomLineEdit, filament_print_temp_edit);
    KV_ROW(filament_selector_grid, filament_selector_group, 6, filament_bed_temp_label,
           QCustomLineEdit, filament_bed_temp_edit);
    KV_ROW(filament_selector_grid, filament_selector_group, 7, filament_flow_label, QCustomLineEdit,
           filament_flow_edit);
    KV_ROW(filament_selector_grid, filament_selector_group, 8, filament_fan_label, QCustomLineEdit,
           filament_fan_edit);
    filament_selector_grid->setColumnStretch(1, 1);
    multimaterial_scroll_layout->addWidget(filament_selector_group);
    KV_GROUP(prime_tower_group, prime_tower_grid, multimaterial_scroll_contents);
    KV_ROW(prime_tower_grid, prime_tower_group, 0, prime_tower_enable_label, Toggle,
           prime_tower_enable_toggle);
    KV_ROW(prime_tower_grid, prime_tower_group, 1, prime_tower_size_label, QCustomLineEdit,
           prime_tower_size_edit);
    KV_ROW(prime_tower_grid, prime_tower_group, 2, prime_tower_x_label, QCustomLineEdit,
           prime_tower_x_edit);
    KV_ROW(prime_tower_grid, prime_tower_group, 3, prime_tower_y_label, QCustomLineEdit,
           prime_tower_y_edit);
    prime_tower_grid->setColumnStretch(1, 1);
    multimaterial_scroll_layout->addWidget(prime_tower_group);
    KV_TAB_END(multimaterial, 340, 508);

    // Others.
    KV_TAB_BEGIN(others);
    KV_GROUP(adhesion_group, adhesion_grid, others_scroll_contents);
    KV_ROW(adhesion_grid, adhesion_group, 0, adhesion_label, QCustomComboBox, adhesion_combo);
    adhesion_grid->setColumnStretch(1, 1);
    others_scroll_layout->addWidget(adhesion_group);
    KV_GROUP(retraction_group, retraction_grid, others_scroll_contents);
    KV_ROW(retraction_grid, retraction_group, 0, retraction_toggle_label, Toggle,
           retraction_toggle);
    KV_ROW(retraction_grid, retraction_group, 1, retraction_amount_label, QCustomLineEdit,
           retraction_amount_edit);
    KV_ROW(retraction_grid, retraction_group, 2, retraction_speed_label, QCustomLineEdit,
           retraction_speed_edit);
    retraction_grid->setColumnStretch(1, 1);
    others_scroll_layout->addWidget(retraction_group);
    KV_GROUP(cooling_group, cooling_grid, others_scroll_contents);
    KV_ROW(cooling_grid, cooling_group, 0, fan_speed_label, QCustomLineEdit, fan_speed_edit);
    cooling_grid->setColumnStretch(1, 1);
    others_scroll_layout->addWidget(cooling_group);
    KV_TAB_END(others, 354, 331);

    // Stretch factor 1 gives the tab widget all the vertical space left over by the items above
    // and below it, which are added with the default stretch of 0.
    main_layout->addWidget(settings_tabs, 1);

    // Created hidden, so it takes no room in main_layout until it is shown.
    KV_MAKE(edit_profile_button, Button, host);
    edit_profile_button->setVisible(false);
    main_layout->addWidget(edit_profile_button);

    KV_MAKE(scene_scale_group, QGroupBox, host);
    KV_MAKE(scene_scale_grid, QGridLayout, scene_scale_group);
    KV_MAKE(effective_scale_edit, QCustomLineEdit, scene_scale_group);
    scene_scale_grid->addWidget(effective_scale_edit, 0, 1);
    KV_MAKE(scale_scene_button, Button, scene_scale_group);
    scene_scale_grid->addWidget(scale_scene_button, 0, 2);
    KV_MAKE(offset_scene_to_center, Button, scene_scale_group);
    scene_scale_grid->addWidget(offset_scene_to_center, 0, 3);
    main_layout->addWidget(scene_scale_group);

    // Zero-size item with a Fixed vertical policy: it never grows and adds no height of its own
    // between the scene scale box and the bottom block.
    scene_scale_spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    main_layout->addItem(scene_scale_spacer);

    // Bottom block: a container whose spacing-free, margin-free vertical layout holds the
    // estimates frame, the status bar and the action row, in that order.
    KV_MAKE(widget, QWidget, host);
    KV_MAKE(verticalLayout, QVBoxLayout, widget);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    KV_MAKE(estimates_frame, QFrame, widget);
    estimates_frame->setFrameShape(QFrame::NoFrame);
    KV_MAKE(estimates_layout, QHBoxLayout, estimates_frame);
    // 8 pixels between the two estimate boxes and the button, and a 6 pixel margin around them.
    estimates_layout->setSpacing(8);
    estimates_layout->setContentsMargins(6, 6, 6, 6);
    KV_MAKE(estimates_time_group, QGroupBox, estimates_frame);
    KV_MAKE(estimates_time_layout, QVBoxLayout, estimates_time_group);
    KV_MAKE(estimates_time_label, QLabel, estimates_time_group);
    estimates_time_label->setTextFormat(Qt::RichText);
    estimates_time_label->setAlignment(Qt::AlignCenter);
    estimates_time_layout->addWidget(estimates_time_label);
    estimates_layout->addWidget(estimates_time_group);
    KV_MAKE(estimates_material_group, QGroupBox, estimates_frame);
    KV_MAKE(estimates_material_layout, QVBoxLayout, estimates_material_group);
    KV_MAKE(estimates_material_label, QLabel, estimates_material_group);
    estimates_material_label->setTextFormat(Qt::RichText);
    estimates_material_label->setAlignment(Qt::AlignCenter);
    estimates_material_layout->addWidget(estimates_material_label);
    estimates_layout->addWidget(estimates_material_group);
    KV_MAKE(estimates_breakdown_button, Button, estimates_frame);
    // Fixed width at its size hint but Expanding height, so the breakdown button runs the full
    // height of the estimate boxes beside it.
    estimates_breakdown_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    estimates_layout->addWidget(estimates_breakdown_button);
    verticalLayout->addWidget(estimates_frame);
    KV_MAKE(status_bar, ProgressWidget, widget);
    status_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout->addWidget(status_bar);
    // Created with new and named by hand instead of through KV_MAKE, with no parent widget; the
    // addLayout call below nests it in verticalLayout.
    action_row = new QHBoxLayout();
    action_row->setObjectName("action_row");
    KV_MAKE(generate_button, Button, widget);
    // Expanding width plus stretch 1 in the row make generate take all spare width, leaving
    // calibrate and save at their natural size.
    generate_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    action_row->addWidget(generate_button, 1);
    KV_MAKE(calibrate_button, Button, widget);
    action_row->addWidget(calibrate_button);
    KV_MAKE(save_button, Button, widget);
    action_row->addWidget(save_button);
    verticalLayout->addLayout(action_row);
    main_layout->addWidget(widget);

    // Texts are filled only after every widget exists, since retranslateUi touches all of them.
    retranslateUi(host);
    // Opens on the first tab added, Quality.
    settings_tabs->setCurrentIndex(0);
    // Last step. It connects signals of host's descendants to host slots named
    // on_<objectName>_<signal>, so it must run after every object has its name. Renaming a member
    // silently detaches any such slot.
    QMetaObject::connectSlotsByName(host);
}

#undef KV_TAB_END
#undef KV_TAB_BEGIN
#undef KV_ROW
#undef KV_GROUP
#undef KV_MAKE

// Sets every user-visible string through Tr, dereferencing the members without checks, so setupUi
// must already have run on this object. Each call looks every string up again in the current
// translation.
void PrintDialogUI::retranslateUi(QWidget* host) {
    host->setWindowTitle(Tr("3D Print"));
    printer_profile_label->setText(Tr("Printer"));
    print_profile_label->setText(Tr("Profile"));

    layer_group->setTitle(Tr("Layer Height"));
    layer_height_label->setText(Tr("Layer Height"));
    initial_layer_label->setText(Tr("First Layer Height"));
    seam_group->setTitle(Tr("Seam"));
    seam_position_label->setText(Tr("Seam Position"));
    precision_group->setTitle(Tr("Precision"));
    precise_wall_label->setText(Tr("Precise Wall"));
    // The toggle's own text is cleared; its caption is the label in column 0.
    precise_wall_toggle->setText(QString());
    walls_surfaces_group->setTitle(Tr("Walls and Surfaces"));
    only_one_wall_top_label->setText(Tr("Only one wall on top surfaces"));
    only_one_wall_first_layer_label->setText(Tr("Only one wall on first layer"));
    orca_features_group->setTitle(Tr("Engine Features"));
    polyhole_label->setText(Tr("Polyhole Compensation"));
    adaptive_layer_height_label->setText(Tr("Adaptive Layer Height"));
    ironing_enable_label->setText(Tr("Ironing"));
    ironing_flow_label->setText(Tr("Ironing Flow"));
    pressure_advance_label->setText(Tr("Pressure Advance"));
    input_shaping_label->setText(Tr("Input Shaping"));
    // Each tab title is placed through indexOf on the tab page, so it lands on the right tab
    // whatever order the tabs were added in.
    settings_tabs->setTabText(settings_tabs->indexOf(quality_tab), Tr("Quality"));

    walls_group->setTitle(Tr("Walls"));
    wall_thickness_label->setText(Tr("Wall Thickness"));
    wall_line_count_label->setText(Tr("Wall Loops"));
    shell_group->setTitle(Tr("Top/Bottom Shells"));
    top_layers_label->setText(Tr("Top Shell Layers"));
    bottom_layers_label->setText(Tr("Bottom Shell Layers"));
    top_bottom_thickness_label->setText(Tr("Top/Bottom Thickness"));
    infill_group->setTitle(Tr("Infill"));
    infill_density_label->setText(Tr("Density"));
    infill_pattern_label->setText(Tr("Pattern"));
    infill_wall_overlap_label->setText(Tr("Infill/Wall Overlap"));
    lightning_infill_label->setText(Tr("Lightning Infill"));
    settings_tabs->setTabText(settings_tabs->indexOf(strength_tab), Tr("Strength"));

    print_speed_group->setTitle(Tr("Print Speed"));
    // The short labels rely on the group title for context, so "Default" reads under "Print
    // Speed".
    print_speed_label->setText(Tr("Default"));
    infill_speed_label->setText(Tr("Infill"));
    perimeter_speed_group->setTitle(Tr("Perimeters"));
    wall0_speed_label->setText(Tr("Outer Wall"));
    wallx_speed_label->setText(Tr("Inner Wall"));
    travel_speed_group->setTitle(Tr("Travel"));
    travel_speed_label->setText(Tr("Travel"));
    initial_layer_speed_group->setTitle(Tr("First Layer"));
    initial_layer_speed_label->setText(Tr("First Layer Speed"));
    settings_tabs->setTabText(settings_tabs->indexOf(speed_tab), Tr("Speed"));

    support_enable_group->setTitle(Tr("Enable"));
    support_toggle_label->setText(Tr("Enable Support"));
    support_geometry_group->setTitle(Tr("Support Geometry"));
    support_type_label->setText(Tr("Placement"));
    support_pattern_label->setText(Tr("Pattern"));
    support_angle_label->setText(Tr("Overhang Angle"));
    support_z_gap_label->setText(Tr("Top Z Distance"));
    settings_tabs->setTabText(settings_tabs->indexOf(support_tab), Tr("Support"));

    // Cleared on every call, so text set by other code is lost whenever this runs again.
    multimaterial_info_label->setText(QString());
    filament_selector_group->setTitle(Tr("Filament"));
    filament_preset_label->setText(Tr("Preset"));
    filament_index_label->setText(Tr("Extruder"));
    filament_name_label->setText(Tr("Name"));
    filament_material_label->setText(Tr("Material"));
    filament_diameter_label->setText(Tr("Filament Diameter"));
    filament_print_temp_label->setText(Tr("Print Temperature"));
    filament_bed_temp_label->setText(Tr("Bed Temperature"));
    filament_flow_label->setText(Tr("Flow"));
    filament_fan_label->setText(Tr("Cooling Fan"));
    prime_tower_group->setTitle(Tr("Prime Tower"));
    prime_tower_enable_label->setText(Tr("Enable Prime Tower"));
    prime_tower_size_label->setText(Tr("Size"));
    prime_tower_x_label->setText(Tr("Position X"));
    prime_tower_y_label->setText(Tr("Position Y"));
    settings_tabs->setTabText(settings_tabs->indexOf(multimaterial_tab), Tr("Multimaterial"));

    adhesion_group->setTitle(Tr("Build Plate Adhesion"));
    adhesion_label->setText(Tr("Adhesion Type"));
    retraction_group->setTitle(Tr("Retraction"));
    retraction_toggle_label->setText(Tr("Enable Retraction"));
    retraction_amount_label->setText(Tr("Retraction Amount"));
    retraction_speed_label->setText(Tr("Retraction Speed"));
    cooling_group->setTitle(Tr("Cooling"));
    fan_speed_label->setText(Tr("Cooling Fan Speed"));
    settings_tabs->setTabText(settings_tabs->indexOf(others_tab), Tr("Others"));

    // The buttons and estimate labels below the tabs get empty text here, so each call blanks
    // whatever they showed before.
    edit_profile_button->setText(QString());
    scene_scale_group->setTitle(Tr("Scene Scale"));
    scale_scene_button->setText(QString());
    offset_scene_to_center->setText(QString());
    estimates_time_group->setTitle(Tr("Print Time"));
    estimates_time_label->setText(QString());
    estimates_material_group->setTitle(Tr("Filament"));
    estimates_material_label->setText(QString());
    // The breakdown button gets only a tooltip, no text.
    estimates_breakdown_button->setToolTip(Tr("Show per-feature time and filament breakdown"));
    generate_button->setText(QString());
    calibrate_button->setText(QString());
    save_button->setText(QString());
}

}  // namespace Kavro
