// Generate and calibration prints share the print dialog's one output file: one job at a time,
// whichever starts it, and the calibration's result shows like a generated one.
#include "CalibrationConfigDialog.h"
#include "CalibrationConfigDialogUI.h"
#include "PrintDialogGenerateFixture.h"

namespace Kavro {
namespace {

using Test::FakeSlicer;

class PrintDialogJobsTest : public Test::GenerateFixture {
protected:
    void SetUp() override {
        GenerateFixture::SetUp();
        FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
            controls.calibrations = {CalibrationMode::e_temperature_tower};
            controls.print_time_seconds = 3725.0;
            controls.filament_millimeters = 1000.0;
        });
        preview = addPreview(PrintSettings());
        dialog = openDialog(preview);
        ui = dialog->form();
        ui->calibrate_button->click();
        calibration = dialog->calibrationDialog();
        ASSERT_NE(calibration, nullptr);
        ASSERT_TRUE(calibration->form()->generate_button->isEnabled());
    }
    void TearDown() override {
        FakeSlicer::Release();
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
        dialog.reset();
        GenerateFixture::TearDown();
    }

    void waitForJob() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isJobRunning(); }, 10000));
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
    }
    // Everything that would start a job or save its file is off.
    void expectAllOff(const char* during) {
        for (QWidget* button :
             {static_cast<QWidget*>(ui->generate_button),
              static_cast<QWidget*>(ui->calibrate_button), static_cast<QWidget*>(ui->save_button),
              static_cast<QWidget*>(calibration->form()->generate_button)}) {
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString() << during;
        }
    }
    CalibrationParams tower() const {
        CalibrationParams params;
        params.mode = CalibrationMode::e_temperature_tower;
        params.start = 200.0;
        params.end = 240.0;
        params.step = 5.0;
        return params;
    }

    Model preview;
    std::unique_ptr<PrintDialog> dialog;
    PrintDialogUI* ui = nullptr;
    CalibrationConfigDialog* calibration = nullptr;
};

TEST_F(PrintDialogJobsTest, GenerateHoldsCalibrationBackAndTheOtherWayRound) {
    // A generate job: the calibration dialog cannot start a second job on the file.
    FakeSlicer::Hold();
    ui->generate_button->click();
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    expectAllOff(" during generate");
    emit calibration->generateRequestedSignal(tower());
    EXPECT_EQ(ui->status_bar->message(), "Generating...");
    FakeSlicer::Release();
    waitForJob();
    EXPECT_EQ(FakeSlicer::LastJob().calls, 1u);
    EXPECT_FALSE(FakeSlicer::LastJob().calibration);
    EXPECT_TRUE(calibration->form()->generate_button->isEnabled());
    EXPECT_TRUE(ui->save_button->isEnabled());

    // A calibration job, started from its dialog: Generate, Calibrate and Save wait for it.
    FakeSlicer::Hold();
    calibration->form()->generate_button->click();
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    expectAllOff(" during calibration");
    dialog->updateValues();
    EXPECT_FALSE(ui->save_button->isEnabled()) << "a refresh keeps Save off";
    QMetaObject::invokeMethod(dialog.get(), "onGenerateClickedSlot");
    emit calibration->generateRequestedSignal(tower());
    EXPECT_EQ(ui->status_bar->message(), "Generating calibration...");
    FakeSlicer::Release();
    waitForJob();
    EXPECT_EQ(FakeSlicer::LastJob().calls, 2u) << "one job each";
    EXPECT_TRUE(FakeSlicer::LastJob().calibration);
    EXPECT_EQ(ui->status_bar->message(), "Calibration generated. Click Save to export.");
    for (QWidget* button :
         {static_cast<QWidget*>(ui->generate_button), static_cast<QWidget*>(ui->calibrate_button),
          static_cast<QWidget*>(ui->save_button),
          static_cast<QWidget*>(calibration->form()->generate_button)}) {
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
}

TEST_F(PrintDialogJobsTest, CalibrationShowsItsEstimatesAndAFailureTakesSaveAway) {
    EXPECT_FALSE(ui->estimates_frame->isVisible());
    emit calibration->generateRequestedSignal(tower());
    waitForJob();
    EXPECT_TRUE(ui->estimates_frame->isVisible());
    EXPECT_EQ(ui->estimates_time_label->text(), "<b>1h 2m</b>");
    EXPECT_EQ(ui->estimates_material_label->text(), "<b>1.00m (2.98g)</b>");
    EXPECT_TRUE(ui->save_button->isEnabled());

    // A mode the backend does not offer fails: the earlier file is no longer this result.
    CalibrationParams other = tower();
    other.mode = CalibrationMode::e_vfa_tower;
    emit calibration->generateRequestedSignal(other);
    waitForJob();
    EXPECT_EQ(ui->status_bar->message(),
              "Active backend does not support calibration mode: VFA (Vibration) Tower");
    EXPECT_FALSE(ui->save_button->isEnabled());
    dialog->updateValues();
    EXPECT_FALSE(ui->save_button->isEnabled()) << "not re-enabled by the old file";
}

// A preview that lost a part (deleted in the scene tree) is made whole before it calibrates.
TEST_F(PrintDialogJobsTest, CalibrationOnAPreviewThatLostAPart) {
    {
        auto lock = manager->lookup().writeLock();
        ASSERT_TRUE(manager->lookup().removeModel(preview.child(1).id()));
        ASSERT_LT(preview.childCount(), 3u);
    }
    emit calibration->generateRequestedSignal(tower());
    waitForJob();
    EXPECT_EQ(ui->status_bar->message(), "Calibration generated. Click Save to export.");
    auto lock = manager->lookup().readLock();
    EXPECT_EQ(preview.childCount(), 3u);
}

}  // namespace
}  // namespace Kavro
