#include <gtest/gtest.h>

#include <QScreen>
#include <cmath>
#include <set>

#include "PrintDialogFixture.h"
#include "PrintDialogSetup.h"
#include "PrintDialogTooltips.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

TEST_F(PrintDialogFixture, TheFortyFiveTooltipsSitOnTheirWidgets) {
    auto dialog = openDialog(addPreview(PrintSettings()));
    const auto tips = PrintDialogTooltips();
    ASSERT_EQ(tips.size(), 45u);
    std::set<std::string> ids;
    for (const PrintDialogTooltip& tip : tips) {
        ids.insert(tip.id);
        EXPECT_TRUE(std::string(tip.id).starts_with("tip_")) << tip.id;
        auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(tip.widget));
        ASSERT_NE(widget, nullptr) << tip.widget;
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(tip.text)) << tip.id;
        EXPECT_TRUE(widget->toolTip().startsWith("<b>")) << tip.id;
        EXPECT_TRUE(widget->toolTip().contains("</b><br>")) << tip.id;
    }
    EXPECT_EQ(ids.size(), 45u) << "ids are unique";

    PrintDialogUI* ui = dialog->form();
    EXPECT_EQ(ui->layer_height_edit->toolTip(),
              QString::fromUtf8(
                  "<b>Layer Height</b><br>Vertical thickness of every printed layer. The single "
                  "biggest quality vs. time tradeoff. Lower = smoother, slower. Higher = faster, "
                  "visible layer lines. Typical 0.20 mm on a 0.4 mm nozzle. Rule of thumb: keep "
                  "layer height \u2264 75% of the nozzle diameter, otherwise layers will not bond "
                  "cleanly."));
    EXPECT_EQ(ui->estimates_breakdown_button->toolTip(),
              QString::fromUtf8("<b>Print Time &amp; Filament Breakdown</b><br>Opens a "
                                "per-feature breakdown of the last slice \u2014 time, percentage, "
                                "length and mass of filament for each wall / infill / support / "
                                "travel / skirt category."));
    EXPECT_EQ(ui->select_printer_button->toolTip(),
              QString::fromUtf8("<b>Select Printer\u2026</b><br>Opens the printer profile editor "
                                "with a gallery of saved profiles and known Cura printers. Pick "
                                "one, edit build volume / nozzle / capabilities, Save Profile."));
    for (QWidget* plain : {static_cast<QWidget*>(ui->polyhole_toggle),
                           static_cast<QWidget*>(ui->infill_pattern_combo),
                           static_cast<QWidget*>(ui->filament_preset_combo),
                           static_cast<QWidget*>(ui->generate_button)}) {
        EXPECT_TRUE(plain->toolTip().isEmpty()) << plain->objectName().toStdString();
    }
    EXPECT_FALSE(ui->scale_scene_button->toolTip().startsWith("<b>"));
}

TEST_F(PrintDialogFixture, FieldsFollowTogglesAndThePrinter) {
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
        settings.printer.material_bed_temperature = c.print_temperature;
        settings.printer.cool_fan_speed = c.fan;
        settings.print.wall_line_count = c.walls;
        settings.print.prime_tower_enable = c.tower;
        settings.print.support_enable = c.support;
        settings.print.retraction_enable = false;
        auto dialog = openDialog(addPreview(settings));
        PrintDialogUI* ui = dialog->form();
        const bool several = c.extruders > 1;
        EXPECT_EQ(ui->prime_tower_enable_toggle->isEnabled(), several);
        for (QWidget* w : {static_cast<QWidget*>(ui->prime_tower_size_edit),
                           static_cast<QWidget*>(ui->prime_tower_x_edit),
                           static_cast<QWidget*>(ui->prime_tower_y_edit)}) {
            EXPECT_EQ(w->isEnabled(), several && c.tower) << w->objectName().toStdString();
        }
        EXPECT_EQ(ui->only_one_wall_top_toggle->isEnabled(), c.walls >= 2);
        EXPECT_EQ(ui->only_one_wall_first_layer_toggle->isEnabled(), c.walls >= 2);
        EXPECT_EQ(ui->filament_print_temp_edit->isEnabled(), !std::isnan(c.print_temperature));
        EXPECT_EQ(ui->filament_bed_temp_edit->isEnabled(), !std::isnan(c.print_temperature));
        EXPECT_EQ(ui->fan_speed_edit->isEnabled(), !std::isnan(c.fan));
        EXPECT_EQ(ui->filament_fan_edit->isEnabled(), !std::isnan(c.fan));
        EXPECT_TRUE(ui->filament_print_temp_label->isEnabled()) << "captions stay enabled";
        for (QWidget* w : {static_cast<QWidget*>(ui->support_type_combo),
                           static_cast<QWidget*>(ui->support_pattern_combo),
                           static_cast<QWidget*>(ui->support_angle_edit),
                           static_cast<QWidget*>(ui->support_z_gap_edit)}) {
            EXPECT_EQ(w->isEnabled(), c.support) << w->objectName().toStdString();
        }
        EXPECT_TRUE(ui->support_toggle->isEnabled());
        EXPECT_FALSE(ui->retraction_amount_edit->isEnabled());

        // The toggles on screen rule their fields at once.
        ui->retraction_toggle->click();
        EXPECT_TRUE(ui->retraction_speed_edit->isEnabled());
        ui->support_toggle->click();
        EXPECT_EQ(ui->support_z_gap_edit->isEnabled(), !c.support);
        if (several) {
            ui->prime_tower_enable_toggle->click();
            EXPECT_EQ(ui->prime_tower_x_edit->isEnabled(), !c.tower);
        }
    }
}

TEST_F(PrintDialogFixture, PoppedOutTabsCloseAndComeBack) {
    QWidget main_window;
    WidgetOptions::new_window_parent = &main_window;
    WidgetOptions::widget_mode.set(2);
    auto dialog = openDialog(addPreview(PrintSettings()));
    PrintDialogUI* ui = dialog->form();
    QCustomTabWidget* tabs = ui->settings_tabs;
    EXPECT_EQ(ui->main_layout->indexOf(tabs), -1) << "no tabs in the dialog";
    ui->edit_profile_button->click();
    ASSERT_TRUE(tabs->isVisible());
    ASSERT_TRUE(tabs->isWindow());

    // The user closes the tabs' window: the button shows it again.
    tabs->close();
    EXPECT_FALSE(tabs->isVisible());
    ui->edit_profile_button->click();
    EXPECT_TRUE(tabs->isVisible()) << "shown again";
    WidgetOptions::widget_mode.set(2);  // a repeated notice changes nothing
    EXPECT_TRUE(tabs->isVisible());

    // A mode change docks the shown tabs under the profile area.
    WidgetOptions::widget_mode.set(0);
    EXPECT_FALSE(tabs->isWindow());
    EXPECT_EQ(tabs->parentWidget(), dialog.get());
    EXPECT_EQ(ui->main_layout->indexOf(tabs), 1);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::North);
    EXPECT_TRUE(ui->edit_profile_button->isHidden());
    ui->edit_profile_button->click();  // does nothing while docked
    EXPECT_FALSE(tabs->isWindow());
    dialog.reset();
    WidgetOptions::new_window_parent = nullptr;
}

TEST_F(PrintDialogFixture, PreferredHeightIsAtMostHalfTheScreen) {
    EXPECT_EQ(PrintDialogSetup::CapToHalfScreen(QSize(400, 900), 1080), QSize(400, 540));
    EXPECT_EQ(PrintDialogSetup::CapToHalfScreen(QSize(400, 300), 1080), QSize(400, 300));
    EXPECT_EQ(PrintDialogSetup::CapToHalfScreen(QSize(400, 900), 1081), QSize(400, 540));
    auto dialog = openDialog(addPreview(PrintSettings()));
    const int screen = dialog->screen()->geometry().height();
    EXPECT_LE(dialog->sizeHint().height(), screen / 2);
    EXPECT_EQ(dialog->sizeHint().width(), dialog->QWidget::sizeHint().width());
    EXPECT_EQ(dialog->showMode(), EditorShowMode::e_always);
}

}  // namespace
}  // namespace Kavro
