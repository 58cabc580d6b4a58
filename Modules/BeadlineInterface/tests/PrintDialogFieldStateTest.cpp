/*
 * Tests the print dialog's rich tooltips, the enabled state of its fields, its tabs popping out
 * and docking, and its height limit. The tooltip test checks that PrintDialogTooltips lists the
 * expected ids and widgets in order. It also checks that each widget's tooltip opens with its bold
 * heading, that some texts match word for word, and that a few widgets have no rich tooltip. The
 * state test builds previews from cases of extruder count, wall loops, unset temperatures and fan,
 * and the support and prime tower flags, then clicks toggles. The pop-out test drives
 * WidgetOptions::widget_mode, and the last test checks CapToHalfScreen directly and on a shown
 * dialog.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>

#include "PrintDialogFixture.h"
#include "PrintDialogSetup.h"
#include "PrintDialogTooltips.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

TEST_F(PrintDialogFixture, TheFortyFiveTooltipsSitOnTheirWidgets) {
    // Default settings are enough here, because tooltips do not depend on values.
    auto dialog = openDialog(addPreview(PrintSettings()));
    // The table of the print dialog's rich tooltips: id, widget, bold heading.
    const struct {
        const char* id;
        const char* widget;
        const char* heading;
    } table[] = {
        {"tip_layer_height", "layer_height_edit", "Layer Height"},
        {"tip_initial_layer", "initial_layer_edit", "Initial Layer Height"},
        {"tip_wall_thickness", "wall_thickness_edit", "Wall Thickness"},
        {"tip_top_layers", "top_layers_edit", "Top Layers"},
        {"tip_bottom_layers", "bottom_layers_edit", "Bottom Layers"},
        {"tip_infill_density", "infill_density_edit", "Infill Density"},
        {"tip_print_temp", "filament_print_temp_edit", "Print Temperature"},
        {"tip_bed_temp", "filament_bed_temp_edit", "Bed Temperature"},
        {"tip_filament_diameter", "filament_diameter_edit", "Filament Diameter"},
        {"tip_filament_name", "filament_name_edit", "Filament Name"},
        {"tip_filament_material", "filament_material_combo", "Material"},
        {"tip_filament_flow", "filament_flow_edit", "Flow"},
        {"tip_filament_fan", "filament_fan_edit", "Cooling Fan"},
        {"tip_seam_position", "seam_position_combo", "Seam Position"},
        {"tip_precise_wall", "precise_wall_toggle", "Precise Wall"},
        {"tip_only_one_wall_top", "only_one_wall_top_toggle", "Only one wall on top surfaces"},
        {"tip_only_one_wall_first_layer", "only_one_wall_first_layer_toggle",
         "Only one wall on first layer"},
        {"tip_wall_loops", "wall_line_count_edit", "Wall Loops"},
        {"tip_top_bottom_thickness", "top_bottom_thickness_edit", "Top/Bottom Thickness"},
        {"tip_infill_wall_overlap", "infill_wall_overlap_edit", "Infill/Wall Overlap"},
        {"tip_initial_layer_speed", "initial_layer_speed_edit", "First Layer Speed"},
        {"tip_support_pattern", "support_pattern_combo", "Support Pattern"},
        {"tip_support_z_gap", "support_z_gap_edit", "Support Z Gap"},
        {"tip_prime_tower_enable", "prime_tower_enable_toggle", "Prime Tower"},
        {"tip_prime_tower_size", "prime_tower_size_edit", "Prime Tower Size"},
        {"tip_prime_tower_x", "prime_tower_x_edit", "Prime Tower Position X"},
        {"tip_prime_tower_y", "prime_tower_y_edit", "Prime Tower Position Y"},
        {"tip_print_speed", "print_speed_edit", "Print Speed"},
        {"tip_infill_speed", "infill_speed_edit", "Infill Speed"},
        {"tip_wall0_speed", "wall0_speed_edit", "Outer Wall Speed"},
        {"tip_wallx_speed", "wallx_speed_edit", "Inner Wall Speed"},
        {"tip_travel_speed", "travel_speed_edit", "Travel Speed"},
        {"tip_retraction_toggle", "retraction_toggle", "Enable Retraction"},
        {"tip_retraction_amount", "retraction_amount_edit", "Retraction Amount"},
        {"tip_retraction_speed", "retraction_speed_edit", "Retraction Speed"},
        {"tip_support_toggle", "support_toggle", "Generate Support"},
        {"tip_support_type", "support_type_combo", "Support Placement"},
        {"tip_support_angle", "support_angle_edit", "Overhang Angle"},
        {"tip_adhesion", "adhesion_combo", "Build Plate Adhesion"},
        {"tip_effective_scale", "effective_scale_edit", "Scene Scale"},
        {"tip_fan_speed", "fan_speed_edit", "Cooling Fan Speed"},
        {"tip_printer_profile_combo", "printer_profile_combo", "Printer"},
        {"tip_select_printer_button", "select_printer_button",
         "Select Printer\xE2\x80\xA6"
         ""},
        {"tip_print_profile_combo", "print_profile_combo", "Print Profile"},
        {"tip_estimates_breakdown", "estimates_breakdown_button",
         "Print Time &amp; Filament Breakdown"},
    };
    // The full texts that are quoted word for word.
    const struct {
        const char* id;
        const char* text;
    } quoted[] = {
        {"tip_layer_height",
         "<b>Layer Height</b><br>Vertical thickness of every printed layer. The single biggest "
         "quality vs. time tradeoff. Lower = smoother, slower. Higher = faster, visible layer "
         "lines. Typical 0.20 mm on a 0.4 mm nozzle. Rule of thumb: keep layer height \xE2\x89\xA4"
         " 75% of the nozzle diameter, otherwise layers will not bond cleanly."},
        {"tip_seam_position",
         "<b>Seam Position</b><br>Where the layer's start/end seam falls. Aligned hides it on a "
         "single vertical line; Nearest picks the shortest travel; Random scatters it; Rear hides "
         "on the back of the part; Sharpest Corner tucks it into concave geometry."},
        {"tip_top_bottom_thickness",
         "<b>Top/Bottom Thickness</b><br>Absolute thickness of the solid top and bottom skin. When "
         "set, overrides the Top/Bottom layer-count multiplication."},
        {"tip_filament_material",
         "<b>Material</b><br>Material class of the loaded spool. Does not change slicing "
         "\xE2\x80\x94"
         " it's metadata that future preset lookups (profiles, g-code comments) can key off."},
        {"tip_filament_fan",
         "<b>Cooling Fan</b><br>Per-filament part-cooling fan duty cycle. Overrides the Others-tab "
         "cooling when set per extruder."},
        {"tip_prime_tower_enable",
         "<b>Prime Tower</b><br>A sacrificial tower printed next to the part that each extruder "
         "wipes into when it becomes active, purging old filament. Only applies to multi-extruder "
         "machines."},
        {"tip_support_type",
         "<b>Support Placement</b><br>Touching Buildplate = from bed only (simpler, less marks). "
         "Everywhere = every overhang covered, more material."},
        {"tip_adhesion",
         "<b>Build Plate Adhesion</b><br>Skirt primes the nozzle; Brim adds a flat halo for warp "
         "resistance; Raft prints a full base under the part."},
        {"tip_printer_profile_combo",
         "<b>Printer</b><br>Pick a saved printer profile. Select Printer\xE2\x80\xA6"
         " opens the full editor."},
        {"tip_select_printer_button",
         "<b>Select Printer\xE2\x80\xA6"
         "</b><br>Opens the printer profile editor with a gallery of saved profiles and known Cura "
         "printers. Pick one, edit build volume / nozzle / capabilities, Save Profile."},
        {"tip_print_profile_combo",
         "<b>Print Profile</b><br>Pick a saved slicing profile. Changes load into the dialog. "
         "Custom\xE2\x80\xA6"
         " means the current edits are not backed by a saved file."},
        {"tip_estimates_breakdown",
         "<b>Print Time &amp; Filament Breakdown</b><br>Opens a per-feature breakdown of the last "
         "slice \xE2\x80\x94"
         " time, percentage, length and mass of filament for each wall / infill / support / travel "
         "/ skirt category."},
    };

    // Installed in this order under these ids.
    const auto tips = PrintDialogTooltips();
    // The table has 45 rows, so the tooltip list must hold exactly that many, in the same order.
    ASSERT_EQ(tips.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        // EXPECT_STREQ compares the characters and not the pointers. Streaming the index makes a
        // failure name its row.
        EXPECT_STREQ(tips[i].id, table[i].id) << i;
        EXPECT_STREQ(tips[i].widget, table[i].widget) << i;
    }
    // Every widget shows its heading in bold, then a line break and its text.
    for (const auto& row : table) {
        // The widget column holds object names, and findChild searches the dialog's descendants
        // for them.
        auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(row.widget));
        ASSERT_NE(widget, nullptr) << row.widget;
        // The heading is inserted as written, so the escaped ampersand in the breakdown heading is
        // matched literally, as rich text carries it.
        const QString head = QStringLiteral("<b>%1</b><br>").arg(QString::fromUtf8(row.heading));
        EXPECT_TRUE(widget->toolTip().startsWith(head)) << row.id;
        // The tooltip must be strictly longer than the heading prefix, so some body text follows
        // the line break.
        EXPECT_GT(widget->toolTip().size(), head.size()) << row.id;
    }
    for (const auto& row : quoted) {
        // The id is wrapped in std::string so == compares text; comparing two const char* would
        // compare addresses.
        const auto found = std::find_if(std::begin(table), std::end(table), [&](const auto& entry) {
            return entry.id == std::string(row.id);
        });
        ASSERT_NE(found, std::end(table)) << row.id;
        auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(found->widget));
        ASSERT_NE(widget, nullptr) << found->widget;
        // Decoded with fromUtf8 because the quoted texts contain multi-byte characters.
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(row.text)) << row.id;
    }

    PrintDialogUI* ui = dialog->form();
    // These widgets carry no tooltip at all.
    for (QWidget* plain : {static_cast<QWidget*>(ui->polyhole_toggle),
                           static_cast<QWidget*>(ui->infill_pattern_combo),
                           static_cast<QWidget*>(ui->filament_preset_combo),
                           static_cast<QWidget*>(ui->generate_button)}) {
        EXPECT_TRUE(plain->toolTip().isEmpty()) << plain->objectName().toStdString();
    }
    // The scale scene button may have a tooltip, but not one in the bold-heading form.
    EXPECT_FALSE(ui->scale_scene_button->toolTip().startsWith("<b>"));
}

TEST_F(PrintDialogFixture, FieldsFollowTogglesAndThePrinter) {
    // NaN stands for a printer value that is not set. The expectations below require each field
    // fed by such a value to be disabled.
    const double nan = std::nan("");
    struct Case {
        const char* name;
        u32 extruders;
        double print_temperature;
        double fan;
        u32 walls;
        bool tower;
        bool support;
    };
    // Row one asks for a prime tower on a single extruder, so the tower stays disabled anyway, and
    // its one wall loop disables the only-one-wall toggles. Row three leaves the tower toggle
    // enabled but its fields disabled, and its NaN values disable the temperature and fan fields.
    const Case cases[] = {
        {"one extruder, tower asked", 1, 210, 1.0, 1, true, true},
        {"two extruders, tower on", 2, 210, 1.0, 2, true, false},
        {"two extruders, tower off", 2, nan, nan, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintSettings settings;
        settings.printer.machine_extruder_count = c.extruders;
        settings.printer.material_print_temperature = c.print_temperature;
        // The bed temperature takes the same case value, so both temperature fields follow one
        // column.
        settings.printer.material_bed_temperature = c.print_temperature;
        settings.printer.cool_fan_speed = c.fan;
        settings.print.wall_line_count = c.walls;
        settings.print.prime_tower_enable = c.tower;
        settings.print.support_enable = c.support;
        // Retraction starts off, so its fields start disabled until the toggle is clicked further
        // down.
        settings.print.retraction_enable = false;
        auto dialog = openDialog(addPreview(settings));
        PrintDialogUI* ui = dialog->form();
        const bool several = c.extruders > 1;
        EXPECT_EQ(ui->prime_tower_enable_toggle->isEnabled(), several);
        for (QWidget* w : {static_cast<QWidget*>(ui->prime_tower_size_edit),
                           static_cast<QWidget*>(ui->prime_tower_x_edit),
                           static_cast<QWidget*>(ui->prime_tower_y_edit)}) {
            // Enabled only when there are several extruders and the tower is on. With one extruder
            // and tower true, the result is false.
            EXPECT_EQ(w->isEnabled(), several && c.tower) << w->objectName().toStdString();
        }
        // At least two wall loops are needed. The cases give walls 1 → disabled, and walls 2 or 3
        // → enabled.
        EXPECT_EQ(ui->only_one_wall_top_toggle->isEnabled(), c.walls >= 2);
        EXPECT_EQ(ui->only_one_wall_first_layer_toggle->isEnabled(), c.walls >= 2);
        EXPECT_EQ(ui->filament_print_temp_edit->isEnabled(), !std::isnan(c.print_temperature));
        EXPECT_EQ(ui->filament_bed_temp_edit->isEnabled(), !std::isnan(c.print_temperature));
        EXPECT_EQ(ui->fan_speed_edit->isEnabled(), !std::isnan(c.fan));
        EXPECT_EQ(ui->filament_fan_edit->isEnabled(), !std::isnan(c.fan));
        // Only the inputs are disabled. Their labels stay enabled.
        EXPECT_TRUE(ui->filament_print_temp_label->isEnabled()) << "captions stay enabled";
        for (QWidget* w : {static_cast<QWidget*>(ui->support_type_combo),
                           static_cast<QWidget*>(ui->support_pattern_combo),
                           static_cast<QWidget*>(ui->support_angle_edit),
                           static_cast<QWidget*>(ui->support_z_gap_edit)}) {
            EXPECT_EQ(w->isEnabled(), c.support) << w->objectName().toStdString();
        }
        // The support toggle itself is always enabled, so support can be switched on from any
        // case.
        EXPECT_TRUE(ui->support_toggle->isEnabled());
        EXPECT_FALSE(ui->retraction_amount_edit->isEnabled());

        // The toggles on screen rule their fields at once.
        ui->retraction_toggle->click();
        EXPECT_TRUE(ui->retraction_speed_edit->isEnabled());
        ui->support_toggle->click();
        // The click flips support, so the z gap's state is the negation of the case's starting
        // value.
        EXPECT_EQ(ui->support_z_gap_edit->isEnabled(), !c.support);
        // With one extruder the tower toggle is disabled, and clicking it would change nothing, so
        // only multi-extruder cases click it.
        if (several) {
            ui->prime_tower_enable_toggle->click();
            EXPECT_EQ(ui->prime_tower_x_edit->isEnabled(), !c.tower);
        }
    }
}

TEST_F(PrintDialogFixture, PoppedOutTabsCloseAndComeBack) {
    QWidget main_window;
    // Pop-out windows get this parent. It is cleared after the dialog is destroyed, so the global
    // never points at a dead widget.
    WidgetOptions::new_window_parent = &main_window;
    // Mode 2 keeps the settings tabs out of the dialog's layout until the edit profile button is
    // clicked.
    WidgetOptions::widget_mode.set(2);
    auto dialog = openDialog(addPreview(PrintSettings()));
    PrintDialogUI* ui = dialog->form();
    QCustomTabWidget* tabs = ui->settings_tabs;
    EXPECT_EQ(ui->main_layout->indexOf(tabs), -1) << "no tabs in the dialog";
    // The click shows the tabs as a separate top-level window.
    ui->edit_profile_button->click();
    ASSERT_TRUE(tabs->isVisible());
    ASSERT_TRUE(tabs->isWindow());

    // The user closes the tabs' window: the button shows it again.
    tabs->close();
    EXPECT_FALSE(tabs->isVisible());
    ui->edit_profile_button->click();
    EXPECT_TRUE(tabs->isVisible()) << "shown again";
    // Setting the same mode again must not hide or re-parent the shown tabs.
    WidgetOptions::widget_mode.set(2);  // a repeated notice changes nothing
    EXPECT_TRUE(tabs->isVisible());

    // A mode change docks the shown tabs under the profile area.
    WidgetOptions::widget_mode.set(0);
    // After docking, the tabs are a child of the dialog at index 1 of the main layout with tabs on
    // top, and the pop-out button is hidden.
    EXPECT_FALSE(tabs->isWindow());
    EXPECT_EQ(tabs->parentWidget(), dialog.get());
    EXPECT_EQ(ui->main_layout->indexOf(tabs), 1);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::North);
    EXPECT_TRUE(ui->edit_profile_button->isHidden());
    ui->edit_profile_button->click();  // does nothing while docked
    EXPECT_FALSE(tabs->isWindow());
    // The dialog goes first, while main_window and the parent option still exist.
    dialog.reset();
    WidgetOptions::new_window_parent = nullptr;
}

TEST_F(PrintDialogFixture, PreferredHeightIsAtMostHalfTheScreen) {
    // Height 900 is above 1080 / 2 = 540, so it is cut to 540. Height 300 is kept. 1081 / 2 is 540
    // in integer division. The width of 400 is never changed.
    EXPECT_EQ(PrintDialogSetup::CapToHalfScreen(QSize(400, 900), 1080), QSize(400, 540));
    EXPECT_EQ(PrintDialogSetup::CapToHalfScreen(QSize(400, 300), 1080), QSize(400, 300));
    EXPECT_EQ(PrintDialogSetup::CapToHalfScreen(QSize(400, 900), 1081), QSize(400, 540));
    auto dialog = openDialog(addPreview(PrintSettings()));
    const int screen = dialog->screen()->geometry().height();
    // On the real screen the hint's height fits half the screen, and its width equals the plain
    // QWidget hint, so only the height is adjusted.
    EXPECT_LE(dialog->sizeHint().height(), screen / 2);
    EXPECT_EQ(dialog->sizeHint().width(), dialog->QWidget::sizeHint().width());
    EXPECT_EQ(dialog->showMode(), EditorShowMode::e_always);
}

}  // namespace
}  // namespace Kavro
