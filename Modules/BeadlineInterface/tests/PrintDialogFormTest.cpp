/*
 * Tests the generated PrintDialogUI form on its own, then PrintDialog's meta-object, its
 * remembered tab and its quiet filling of combos. setupUi is checked for naming the host only when
 * it has no name, and for its size, title, six tabs, captions, group titles and layout stretches,
 * with every value left empty. The dialog tests list PrintDialog's own meta-methods, which must
 * all be slots in a fixed order. They check the first-run texts and that LastPrintDialogTab stores
 * only tab clicks made by the user. The last test re-sets the target and uses signal spies to
 * confirm that refilling the combos emits no edited or activated signal.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTabBar>
#include <QVBoxLayout>

#include "Panelkit/Button.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomTabWidget.h"
#include "PrintDialogFixture.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

TEST(PrintDialogUITest, BuildsTheNamedFormIntoItsHost) {
    QWidget nameless;
    PrintDialogUI form;
    form.setupUi(&nameless);
    EXPECT_EQ(nameless.objectName(), "PrintDialogUI");
    // These size and title values are the form's own defaults.
    EXPECT_EQ(nameless.size(), QSize(360, 640));
    EXPECT_EQ(nameless.windowTitle(), "3D Print");

    QWidget named;
    named.setObjectName("kept");
    PrintDialogUI other;
    other.setupUi(&named);
    // A host that already has an object name keeps it.
    EXPECT_EQ(named.objectName(), "kept");

    // Tabs: order, texts, content sizes; the first is current.
    const struct {
        QWidget* page;
        const char* text;
    } tabs[] = {{form.quality_tab, "Quality"},
                {form.strength_tab, "Strength"},
                {form.speed_tab, "Speed"},
                {form.support_tab, "Support"},
                {form.multimaterial_tab, "Multimaterial"},
                {form.others_tab, "Others"}};
    ASSERT_EQ(form.settings_tabs->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(form.settings_tabs->widget(i), tabs[i].page);
        EXPECT_EQ(form.settings_tabs->tabText(i), tabs[i].text);
    }
    EXPECT_EQ(form.settings_tabs->currentIndex(), 0);
    // The pop-out button starts hidden in the bare form.
    EXPECT_TRUE(form.edit_profile_button->isHidden());

    // Captions, by object name, as the user reads them.
    const std::pair<const char*, const char*> captions[] = {
        {"printer_profile_label", "Printer"},
        {"layer_height_label", "Layer Height"},
        {"only_one_wall_top_label", "Only one wall on top surfaces"},
        {"print_speed_label", "Default"},
        {"infill_speed_label", "Infill"},
        {"support_z_gap_label", "Top Z Distance"},
        {"filament_fan_label", "Cooling Fan"},
        {"fan_speed_label", "Cooling Fan Speed"},
        {"prime_tower_x_label", "Position X"},
    };
    for (const auto& [name, caption] : captions) {
        auto* label = nameless.findChild<QCustomLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), caption) << name;
    }
    const std::pair<const char*, const char*> groups[] = {
        {"orca_features_group", "Engine Features"}, {"infill_group", "Infill"},
        {"filament_selector_group", "Filament"},    {"estimates_material_group", "Filament"},
        {"scene_scale_group", "Scene Scale"},       {"support_geometry_group", "Support Geometry"},
    };
    for (const auto& [name, title] : groups) {
        auto* group = nameless.findChild<QGroupBox*>(name);
        ASSERT_NE(group, nullptr) << name;
        EXPECT_EQ(group->title(), title) << name;
    }
    // The bare form has a plain tooltip here; the shown dialog gives this button a bold-heading
    // tooltip instead.
    EXPECT_EQ(form.estimates_breakdown_button->toolTip(),
              "Show per-feature time and filament breakdown");
    EXPECT_TRUE(form.infill_pattern_help_button->autoRaise());

    // Places: the support enable row stretches its label column, the others the field column;
    // density spans two columns; the tabs stretch in the main layout.
    EXPECT_EQ(form.support_enable_grid->columnStretch(0), 1);
    EXPECT_EQ(form.support_enable_grid->columnStretch(1), 0);
    EXPECT_EQ(form.layer_grid->columnStretch(1), 1);
    EXPECT_EQ(form.precision_grid->columnStretch(1), 0);
    // getItemPosition writes the cell and its span through these pointers. Only the column span is
    // checked.
    int row, column, rows, columns;
    form.infill_grid->getItemPosition(form.infill_grid->indexOf(form.infill_density_edit), &row,
                                      &column, &rows, &columns);
    EXPECT_EQ(columns, 2);
    // The tabs are the second item of the main layout and take all extra height; the docking test
    // expects the same index 1.
    EXPECT_EQ(form.main_layout->stretch(form.main_layout->indexOf(form.settings_tabs)), 1);
    EXPECT_EQ(form.main_layout->indexOf(form.settings_tabs), 1);
    EXPECT_EQ(form.scene_scale_spacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(form.multimaterial_scroll->widget(), form.multimaterial_scroll_contents);
    EXPECT_TRUE(form.quality_scroll->widgetResizable());
    EXPECT_EQ(form.effective_scale_edit->parentWidget(), form.scene_scale_group);
    // The form puts no value anywhere.
    EXPECT_TRUE(form.layer_height_edit->text().isEmpty());
    // The form fills no values: fields and combos stay empty until a dialog fills them.
    EXPECT_EQ(form.seam_position_combo->count(), 0);
}

TEST_F(PrintDialogFixture, HasItsSlotsAndRemembersTheUsersTab) {
    const QMetaObject* meta = &PrintDialog::staticMetaObject;
    EXPECT_STREQ(meta->className(), "Kavro::PrintDialog");
    QStringList names;
    // Starting at methodOffset skips inherited methods, so only methods declared by PrintDialog
    // itself are visited, and each must be a slot.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        EXPECT_EQ(meta->method(i).methodType(), QMetaMethod::Slot);
        names << meta->method(i).name();
    }
    EXPECT_EQ(
        names,
        (QStringList{
            "onGenerateClickedSlot", "onSaveClickedSlot", "onSelectPrinterClickedSlot",
            "onPrinterProfileComboSlot", "onPrintProfileComboSlot", "onSavePrintProfileClickedSlot",
            "onDeletePrintProfileClickedSlot", "onFilamentIndexChangedSlot",
            "onFilamentPresetComboSlot", "commitFilamentSettingsSlot", "onZoomClickedSlot",
            "onOffsetClickedSlot", "onEffectiveScaleEditedSlot", "onShowInfillPatternHelpSlot",
            "onShowEstimatesBreakdownSlot", "onCalibrateClickedSlot", "onEditProfileClickedSlot"}));

    // A persistent option under this key. The fixture resets it in SetUp, so the first dialog
    // opens on tab 0.
    ApplicationOption<unsigned int>& last = PrintDialog::LastPrintDialogTab();
    EXPECT_EQ(last.key(), "3D Printing/Last Print Dialog Tab");
    const Model preview = addPreview(PrintSettings());
    {
        auto dialog = openDialog(preview);
        PrintDialogUI* ui = dialog->form();
        EXPECT_EQ(ui->settings_tabs->currentIndex(), 0) << "first run opens on Quality";
        EXPECT_EQ(dialog->windowTitle(), "3D Print");
        EXPECT_EQ(ui->generate_button->text(), "Generate");
        EXPECT_EQ(ui->generate_button->iconName(), "convert");
        EXPECT_FALSE(ui->save_button->isEnabled());
        EXPECT_TRUE(ui->estimates_breakdown_button->isFlat());
        EXPECT_EQ(ui->status_bar->message(), "Ready. Select models and click Generate.");
        EXPECT_TRUE(ui->status_bar->isHidden());
        EXPECT_EQ(ui->layer_height_edit->title(), "Layer Height (mm)");

        int notices = 0;
        // The listener counts change notices for the option.
        const auto id = last.addListener([&] { ++notices; });
        QTabBar* bar = ui->settings_tabs->findChild<QTabBar*>();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
        EXPECT_EQ(last.value(), 3u);
        EXPECT_EQ(notices, 1);
        // Clicking the tab that is already stored leaves the value unchanged and sends no notice.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
        EXPECT_EQ(notices, 1) << "the stored tab again changes nothing";
        // A tab change made in code is not stored; only the user's click on tab 3 was.
        ui->settings_tabs->setCurrentIndex(1);
        EXPECT_EQ(last.value(), 3u) << "tab changes by code are not stored";
        // The listener captures the local counter by reference, so it is removed before that
        // counter goes out of scope.
        last.removeListener(id);
    }
    auto again = openDialog(preview);
    EXPECT_EQ(again->form()->settings_tabs->currentIndex(), 3) << "opens on Support";
    again.reset();
    // There are only six tabs, 0 to 5, so index 6 has no tab. The dialog opens on 0 and leaves the
    // stored 6 alone.
    last.set(6);
    auto third = openDialog(preview);
    EXPECT_EQ(third->form()->settings_tabs->currentIndex(), 0);
    EXPECT_EQ(last.value(), 6u) << "kept until the user picks a tab";
}

TEST_F(PrintDialogFixture, FillingCombosFromCodeCallsNoSlot) {
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    // The spies are attached before setTarget runs, so any signal from filling the combos would be
    // counted.
    QSignalSpy edited(ui->adhesion_combo, &QCustomComboBox::edited);
    QSignalSpy activated(ui->printer_profile_combo, &QComboBox::activated);
    dialog->setTarget(QTDesignObject::Create(manager.get(), preview.id()));
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(activated.count(), 0);
    // keyAt gives the enum key name behind an entry. The seam combo holds 6 entries, the last
    // being e_scarf.
    EXPECT_EQ(ui->seam_position_combo->count(), 6);
    EXPECT_EQ(ui->seam_position_combo->keyAt(5), "e_scarf");
    EXPECT_EQ(ui->infill_pattern_combo->keyAt(6), "e_zigzag");
    EXPECT_EQ(ui->support_pattern_combo->keyAt(2), "e_zigzag");
    EXPECT_EQ(ui->filament_material_combo->itemText(3), "TPU");
    EXPECT_EQ(ui->adhesion_combo->itemText(3), "Raft");
}

}  // namespace
}  // namespace Kavro
