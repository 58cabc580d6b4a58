/*
 * Tests calibration generation through the print dialog against FakeSlicer. SetUp configures the
 * fake with three calibration modes, registers it, adds a preview with a printer title and opens
 * the dialog and its calibration dialog. request emits a generate request from 200 to 240 in steps
 * of 5. finish waits for worker threads and then processes queued Qt events, so results reach the
 * status bar before the checks. Hold, WaitUntilHeld and Release pause the fake job so tests can
 * see the dialog while it runs.
 */
#include <fstream>
#include <stdexcept>
#include <string>

#include "CalibrationConfigDialog.h"
#include "CalibrationConfigDialogUI.h"
#include "Kavro/QTErrorDialog.h"
#include "Plintor/Exception.h"
#include "Plintor/ThreadFunctions.h"
#include "PrintDialogFixture.h"
#include "TestSupport/FakeSlicer.h"

namespace Kavro {
namespace {

using Test::FakeSlicer;

// Calibration prints through the print dialog with the fake backend.
class PrintDialogCalibrationTest : public Test::PrintDialogFixture {
protected:
    void SetUp() override {
        PrintDialogFixture::SetUp();
        FakeSlicer::Reset();
        FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
            controls.calibrations = {CalibrationMode::e_temperature_tower,
                                     CalibrationMode::e_input_shaping_damping,
                                     CalibrationMode::e_retraction_tower};
        });
        SlicerBackendFactory::registerBackend(new FakeSlicer);
        PrintSettings settings;
        settings.printer.title = "Test Printer";
        preview = addPreview(settings);
        dialog = openDialog(preview);
        dialog->form()->calibrate_button->click();
        calibration = dialog->calibrationDialog();
        ASSERT_NE(calibration, nullptr);
    }
    // Release comes first so a job still held by a failed test can run to its end before
    // WaitForIdle. Queued events are processed before the dialog is destroyed, and the fake is
    // reset for the next test.
    void TearDown() override {
        FakeSlicer::Release();
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
        dialog.reset();
        FakeSlicer::Reset();
        PrintDialogFixture::TearDown();
    }

    void request(CalibrationMode mode) {
        CalibrationParams params;
        params.mode = mode;
        params.start = 200.0;
        params.end = 240.0;
        params.step = 5.0;
        emit calibration->generateRequestedSignal(params);
    }
    // Waiting for idle alone is not enough: job results arrive through queued Qt events that only
    // processEvents delivers.
    void finish() {
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
    }
    QString message() const { return dialog->form()->status_bar->message(); }

    Model preview;
    std::unique_ptr<PrintDialog> dialog;
    CalibrationConfigDialog* calibration = nullptr;
};

// The mode combo lists exactly the three configured modes. While the job is held, the status is
// indeterminate and both save and generate are disabled. After release, progress is 1.0, save is
// enabled, the output file exists and the preview has a print time.
TEST_F(PrintDialogCalibrationTest, SuccessMakesTheToolpath) {
    EXPECT_EQ(calibration->form()->generate_mode_combo->count(), 3);
    FakeSlicer::Hold();
    request(CalibrationMode::e_temperature_tower);
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    EXPECT_EQ(message(), "Generating calibration...");
    EXPECT_TRUE(dialog->form()->status_bar->isIndeterminate());
    EXPECT_FALSE(dialog->form()->save_button->isEnabled());
    EXPECT_FALSE(calibration->form()->generate_button->isEnabled())
        << "no second job on the same file meanwhile";
    FakeSlicer::Release();
    finish();
    EXPECT_EQ(message(), "Calibration generated. Click Save to export.");
    EXPECT_EQ(dialog->form()->status_bar->percent(), 1.0);
    EXPECT_TRUE(dialog->form()->save_button->isEnabled());
    EXPECT_TRUE(calibration->form()->generate_button->isEnabled());
    EXPECT_TRUE(FakeSlicer::LastJob().calibration);
    EXPECT_TRUE(dialog->outputFile().exists());
    auto lock = manager->lookup().readLock();
    EXPECT_GT(BeadlinePreview(preview).estimatedPrintTimeSeconds(), 0.0);
}

// A mode the fake does not offer is refused with a status message. A std::runtime_error shows only
// in the status bar, while a Kavro Exception also opens exactly one error dialog. Any open error
// dialogs are closed so they do not reach later tests.
TEST_F(PrintDialogCalibrationTest, FailuresAndExceptions) {
    // A mode the backend does not offer: the backend says no.
    request(CalibrationMode::e_vfa_tower);
    finish();
    EXPECT_EQ(message(), "Active backend does not support calibration mode: VFA (Vibration) Tower");
    EXPECT_TRUE(dialog->form()->status_bar->isVisibleTo(dialog.get()));

    const u32 dialogs = QTErrorDialog::OpenDialogCount();
    FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
        controls.to_throw = std::make_exception_ptr(std::runtime_error("engine exploded"));
    });
    request(CalibrationMode::e_temperature_tower);
    finish();
    EXPECT_EQ(message(), "engine exploded");
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), dialogs);

    FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
        controls.to_throw = std::make_exception_ptr(Exception(TR("Profile is broken")));
    });
    request(CalibrationMode::e_temperature_tower);
    finish();
    // One more event pass before the dialogs are counted.
    QApplication::processEvents();
    EXPECT_EQ(message(), "Profile is broken");
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), dialogs + 1) << "one error dialog";
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QTErrorDialog*>(window)) {
            window->close();
        }
    }
}

// The output path is taken before the dialog is destroyed; the held job still writes its G-code
// there and still gives the preview a print time.
TEST_F(PrintDialogCalibrationTest, TheDialogMayCloseWhileTheJobRuns) {
    FakeSlicer::Hold();
    request(CalibrationMode::e_temperature_tower);
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    const File output = dialog->outputFile();
    dialog.reset();
    FakeSlicer::Release();
    finish();
    // The job ran to its end for the preview: its G-code stays in the temporary folder and the
    // preview shows its toolpath.
    std::ifstream gcode(output.path().c_str());
    std::string first;
    std::getline(gcode, first);
    EXPECT_EQ(first, ";FLAVOR:Marlin");
    auto lock = manager->lookup().readLock();
    EXPECT_GT(BeadlinePreview(preview).estimatedPrintTimeSeconds(), 0.0);
}

// Retargeting at a plain mesh makes the request fail at once, with the message set before finish.
// The fake backend is never called.
TEST_F(PrintDialogCalibrationTest, OnlyForAPreview) {
    Model plain = Model::CreateRoot("mesh");
    {
        auto lock = manager->lookup().writeLock();
        manager->lookup().addModel(plain);
    }
    dialog->setTarget(QTDesignObject::Create(manager.get(), plain.id()));
    request(CalibrationMode::e_temperature_tower);
    EXPECT_EQ(message(), "Target is not a BeadlinePreview.");
    finish();
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
}

}  // namespace
}  // namespace Kavro
