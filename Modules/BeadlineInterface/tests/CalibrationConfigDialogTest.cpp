/*
 * Tests the calibration dialog against a fake slicer whose calibration list the test sets. It
 * checks that both mode combos follow the backend's order, and that each generate mode fills its
 * range, units and bounds. It checks that the generate and apply buttons emit their requests only
 * for valid input, with the retraction value converted from millimetres to metres. The generate
 * selection carries over to the apply tab. A missing backend must disable everything.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <optional>

#include "Beadline/CalibrationResults.h"
#include "CalibrationConfigDialog.h"
#include "CalibrationConfigDialogUI.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/QtString.h"
#include "TestSupport/FakeSlicer.h"

namespace Kavro {
namespace {

using Test::FakeSlicer;

class CalibrationConfigDialogTest : public testing::Test {
protected:
    void SetUp() override {
        FakeSlicer::Reset();
        // The fake backend offers three modes in this order; the two request signals are caught
        // into optionals, so each test can see whether anything was requested.
        FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
            controls.calibrations = {CalibrationMode::e_temperature_tower,
                                     CalibrationMode::e_input_shaping_damping,
                                     CalibrationMode::e_retraction_tower};
        });
        QObject::connect(&dialog, &CalibrationConfigDialog::generateRequestedSignal,
                         [this](CalibrationParams params) { generated = params; });
        QObject::connect(&dialog, &CalibrationConfigDialog::applyResultRequestedSignal,
                         [this](CalibrationResult result) { applied = result; });
        dialog.setBackend(&backend);
        dialog.show();
        // Making the dialog the active window lets the focus and key clicks below reach its
        // widgets.
        QApplication::setActiveWindow(&dialog);
    }
    void TearDown() override { FakeSlicer::Reset(); }

    // Picks the next mode as the user does.
    static void chooseNext(QCustomComboBox* combo) {
        // Focus and a Down key change the selection the way a user would, so the dialog's own
        // change handling runs.
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    }

    FakeSlicer backend;
    CalibrationConfigDialog dialog;
    // Initialised after dialog because members are constructed in declaration order, so the form
    // already exists here.
    CalibrationConfigDialogUI* ui = dialog.form();
    std::optional<CalibrationParams> generated;
    std::optional<CalibrationResult> applied;
};

TEST_F(CalibrationConfigDialogTest, ModesInTheBackendsOrderWithTheirRanges) {
    EXPECT_EQ(dialog.windowTitle(), "Calibrate Printer");
    EXPECT_EQ(dialog.sizeHint(), QSize(420, 360));
    ASSERT_EQ(ui->generate_mode_combo->count(), 3);
    // The keys are the mode ids as text, in the backend's order rather than sorted: 5, 10, 7.
    EXPECT_EQ(ui->generate_mode_combo->keyAt(0), "5");
    EXPECT_EQ(ui->generate_mode_combo->keyAt(1), "10");
    EXPECT_EQ(ui->generate_mode_combo->keyAt(2), "7");
    EXPECT_EQ(ui->apply_mode_combo->itemText(1), "Input Shaping \u2014 Damping");
    EXPECT_EQ(ui->generate_button->text(), "Generate Calibration G-code");
    EXPECT_TRUE(ui->generate_button->isEnabled());
    EXPECT_TRUE(ui->apply_button->isEnabled());

    // The first mode is shown: Temperature Tower.
    EXPECT_EQ(ui->start_edit->getUnitValue(), 200.0);
    EXPECT_EQ(ui->end_edit->getUnitValue(), 240.0);
    EXPECT_EQ(ui->step_edit->getUnitValue(), 5.0);
    EXPECT_EQ(ui->start_edit->customValidator()->lowerBound(), 50.0);
    EXPECT_EQ(ui->end_edit->customValidator()->upperBound(), 350.0);
    EXPECT_EQ(ui->step_edit->customValidator()->lowerBound(), 0.0);
    EXPECT_EQ(ui->step_edit->customValidator()->upperBound(), 300.0);
    EXPECT_EQ(ui->generate_units_hint->text(), "Units: Degrees Celsius");
    EXPECT_EQ(ui->generate_description->text(),
              ToQString(DescriptionForCalibrationMode(CalibrationMode::e_temperature_tower)));

    ui->generate_button->click();
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->mode, CalibrationMode::e_temperature_tower);
    EXPECT_EQ(generated->start, 200.0);
    EXPECT_EQ(generated->end, 240.0);
    EXPECT_EQ(generated->step, 5.0);
    EXPECT_EQ(generated->count, 0u);

    // Choosing damping in the generate tab fills its range and selects it in the apply tab; the
    // apply target follows only the apply combo.
    const QString target = ui->apply_target_label->text();
    chooseNext(ui->generate_mode_combo);
    EXPECT_EQ(ui->generate_units_hint->text(), "Units: Damping factor");
    EXPECT_EQ(ui->start_edit->getUnitValue(), 0.0);
    EXPECT_EQ(ui->end_edit->getUnitValue(), 0.3);
    EXPECT_EQ(ui->step_edit->getUnitValue(), 0.02);
    EXPECT_EQ(ui->apply_mode_combo->currentKey(), "10");
    EXPECT_EQ(ui->apply_target_label->text(), target);
    // Index 1 is the apply tab; moving its combo on from damping selects retraction, whose target
    // label then shows.
    ui->tabs->setCurrentIndex(1);
    chooseNext(ui->apply_mode_combo);
    EXPECT_EQ(ui->apply_target_label->text(), "Will be saved to: Retraction Distance");
}

TEST_F(CalibrationConfigDialogTest, ApplyTargetsAndRetractionInMetres) {
    ui->tabs->setCurrentIndex(1);
    chooseNext(ui->apply_mode_combo);
    chooseNext(ui->apply_mode_combo);
    // Two steps down from the first mode reach retraction, key 7.
    EXPECT_EQ(ui->apply_mode_combo->currentKey(), "7");
    ui->measured_value_edit->setValue("2");
    ui->apply_button->click();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->mode, CalibrationMode::e_retraction_tower);
    EXPECT_DOUBLE_EQ(applied->value, 0.002) << "typed in millimetres, stored in metres";

    // Other modes pass the value in their own unit.
    applied.reset();
    ui->apply_mode_combo->setValue("5");
    ui->measured_value_edit->setValue("215");
    ui->apply_button->click();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->value, 215.0);

    // A mode without a write-back says so.
    FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
        controls.calibrations = {CalibrationMode::e_temperature_tower,
                                 CalibrationMode::e_vfa_tower};
    });
    // Setting the backend again rebuilds both mode lists from the new calibration set.
    dialog.setBackend(&backend);
    ui->tabs->setCurrentIndex(1);
    chooseNext(ui->apply_mode_combo);
    EXPECT_TRUE(ui->apply_target_label->text().startsWith("This mode has no automatic writeback"));
}

TEST_F(CalibrationConfigDialogTest, BadRangesRequestNothing) {
    // Every row must be refused: empty, non-numeric, NaN or overflowing text; a start below 50 or
    // an end above 350; a zero, negative or NaN step; or too many bands, as in 200 to 240 by 0.5,
    // which gives 40 / 0.5 + 1 = 81.
    const struct {
        const char* start;
        const char* end;
        const char* step;
    } cases[] = {
        {"", "240", "5"},      {"abc", "240", "5"},   {"nan", "240", "5"},   {"1e400", "240", "5"},
        {"-5", "240", "5"},    {"200", "400", "5"},   {"249", "200", "0.5"}, {"200", "240", "0"},
        {"200", "240", "-1"},  {"200", "240", "0.5"},  // 81 bands
        {"200", "240", "nan"}, {"200", "", "5"},
    };
    for (const auto& c : cases) {
        // Selecting the temperature tower and rerunning the mode slot puts each case back in the
        // same mode before its fields are set.
        ui->generate_mode_combo->setValue("5");
        dialog.onGenerateModeChangedSlot();
        ui->start_edit->setValue(c.start);
        ui->end_edit->setValue(c.end);
        ui->step_edit->setValue(c.step);
        generated.reset();
        ui->generate_button->click();
        EXPECT_FALSE(generated) << c.start << " " << c.end << " " << c.step;
    }
    // 50 bands is the limit, and it is allowed.
    ui->start_edit->setValue("200");
    ui->end_edit->setValue("249");
    ui->step_edit->setValue("1");
    ui->generate_button->click();
    EXPECT_TRUE(generated);
    // A range that runs downwards is asked for as it stands.
    ui->start_edit->setValue("230");
    ui->end_edit->setValue("210");
    ui->step_edit->setValue("5");
    generated.reset();
    ui->generate_button->click();
    ASSERT_TRUE(generated);
    EXPECT_EQ(generated->start, 230.0);
    EXPECT_EQ(generated->end, 210.0);
    EXPECT_EQ(generated->step, 5.0);

    // Text the user types that is refused is taken back when editing ends.
    ui->start_edit->setFocus();
    ui->start_edit->selectAll();
    QTest::keyClicks(ui->start_edit, "abc");
    EXPECT_TRUE(ui->start_edit->isMarkedInvalid());
    generated.reset();
    // The slot is called directly, so only the field that is marked invalid can stop the request.
    dialog.onGenerateClickedSlot();
    EXPECT_FALSE(generated);

    // Each of these measured values must be refused for the temperature tower: empty, non-numeric,
    // NaN, overflowing, negative and above 350.
    for (const char* value : {"", "abc", "nan", "1e400", "-1", "400"}) {
        applied.reset();
        ui->apply_mode_combo->setValue("5");
        ui->measured_value_edit->setValue(value);
        ui->apply_button->click();
        EXPECT_FALSE(applied) << value;
    }
}

TEST_F(CalibrationConfigDialogTest, NoBackendNoModes) {
    // Confirms that a mode was selected first, so clearing the backend really has something to
    // empty.
    ASSERT_EQ(ui->generate_mode_combo->currentKey(), "5");
    dialog.setBackend(nullptr);
    for (const QCustomComboBox* combo : {ui->generate_mode_combo, ui->apply_mode_combo}) {
        EXPECT_EQ(combo->count(), 0);
        EXPECT_EQ(combo->value(), "") << "the last mode is not kept as the combo's text";
        EXPECT_TRUE(combo->placeholderText().isEmpty());
    }
    EXPECT_FALSE(ui->generate_button->isEnabled());
    EXPECT_FALSE(ui->apply_button->isEnabled());
    EXPECT_EQ(ui->generate_description->text(),
              "No calibration modes are supported by the active slicer backend.");
    EXPECT_TRUE(ui->generate_units_hint->text().isEmpty());
    EXPECT_TRUE(ui->apply_target_label->text().isEmpty());
    ui->generate_button->click();
    EXPECT_FALSE(generated);

    // Ids that are unknown or not numeric parse to e_none, and a mode without its own range still
    // gets a finite maximum.
    EXPECT_EQ(CalibrationConfigDialog::ParseModeID("12"), CalibrationMode::e_none);
    EXPECT_EQ(CalibrationConfigDialog::ParseModeID("x"), CalibrationMode::e_none);
    EXPECT_EQ(CalibrationConfigDialog::ParseModeID("11"), CalibrationMode::e_cornering);
    EXPECT_EQ(CalibrationConfigDialog::RangeFor(CalibrationMode::e_none).maximum, 1000000.0);
}

}  // namespace
}  // namespace Kavro
