/*
 * Tests the print dialog's actions on a preview: dropping preview and toolpath models from a
 * print, the framing buttons that set the preview's scale and offset, the effective-scale edit
 * refusing bad values, calibration results written into the working profiles, choosing and saving
 * a printer from the gallery, and the estimates, infill-help and bed-model openers. Each test
 * builds a preview with the fixture's addPreview, opens a dialog on it with openDialog, then
 * clicks widgets or emits their signals directly. Results are read back from the preview under the
 * lookup's read lock, or from the dialog's status bar. Printers a test saves to the catalog are
 * deleted again at its end.
 */
#include <QFile>
#include <cmath>
#include <limits>

#include "../../Beadline/tests/PrintSceneFixtures.h"
#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/PrintToolpath.h"
#include "CalibrationConfigDialog.h"
#include "InfillPatternHelpDialog.h"
#include "Plintor/Matrix.h"
#include "Plintor/ThreadFunctions.h"
#include "PrintDialogFixture.h"
#include "PrintEstimatesDialog.h"
#include "PrinterSelectDialog.h"
#include "Scenia/Geometry.h"
#include "Scenia/ShapeConstructors.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;
using PrintDialogActionsTest = PrintDialogFixture;
using Test::AddBox;

// One of the values the effective-scale edit must refuse.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 0.25 cube machine; the framing expectations below divide the framed extent by this 0.25 width.
PrintSettings CubePrinter() {
    PrintSettings settings;
    settings.printer.title = "Test Printer";
    settings.printer.machine_width = 0.25;
    settings.printer.machine_depth = 0.25;
    settings.printer.machine_height = 0.25;
    return settings;
}

// The list mixes an empty Model, the preview, an ordinary box and the preview's toolpath model;
// only the box may survive.
TEST_F(PrintDialogActionsTest, ExcludePrintModels) {
    const Model preview = addPreview(CubePrinter());
    const Model box = AddBox(manager->lookup(), Vector3d(0, 0, 0), Vector3d(1, 1, 1));
    Model toolpath;
    {
        auto lock = manager->lookup().writeLock();
        toolpath = BeadlinePreview(preview).toolpathModel();
    }
    // An empty Model handle in the input must be dropped like the preview's own models, not passed
    // on or crash.
    const Buffer<Model> kept = PrintDialog::excludePrintModels({Model(), preview, box, toolpath});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id(), box.id());
}

// The first box ends at x 0.5 and the small box at x 2.025, so the scene spans 0 to 2.025 and
// 1/scale is 2.025 * 1.1 / 0.25 = 8.91.
TEST_F(PrintDialogActionsTest, ZoomAndOffsetFrameTheSelectionOrTheScene) {
    const Model preview = addPreview(CubePrinter());
    AddBox(manager->lookup(), Vector3d(0, 0, 0), Vector3d(0.5, 0.2, 0.1));
    const Model small = AddBox(manager->lookup(), Vector3d(2, 2, 0), Vector3d(2.025, 2.025, 0.025));
    auto dialog = openDialog(preview);
    const auto scale = [&] {
        auto lock = manager->lookup().readLock();
        return BeadlinePreview(preview).effectiveScale();
    };
    // A selection of only the preview frames the whole scene: 2.025 x 1.1 / 0.25.
    manager->lookup().setSelected({preview.id()});
    dialog->form()->scale_scene_button->click();
    EXPECT_NEAR(1.0 / scale(), 2.025 * 1.1 / 0.25, 1e-5);
    // The small box alone: 0.025 x 1.1 / 0.25.
    manager->lookup().setSelected({small.id(), preview.id()});
    // With the small box in the selection only it is framed: 0.025 * 1.1 / 0.25 = 0.11, so the
    // scale is about 9.09.
    dialog->form()->scale_scene_button->click();
    EXPECT_NEAR(1.0 / scale(), 0.11, 1e-5);
    // The offset keeps the scale and puts the floor 0.001 below the box.
    dialog->form()->offset_scene_to_center->click();
    EXPECT_NEAR(1.0 / scale(), 0.11, 1e-5);
    auto lock = manager->lookup().readLock();
    // The box's bottom is at z 0, so the checked entry of printToScene is 0 - 0.001 = -0.001.
    EXPECT_NEAR(BeadlinePreview(preview).printToScene()(3, 2), -0.001, 1e-6);
}

TEST_F(PrintDialogActionsTest, EffectiveScaleTakesOnlyFinitePositiveValues) {
    const Model preview = addPreview(CubePrinter());
    auto dialog = openDialog(preview);
    QCustomLineEdit* edit = dialog->form()->effective_scale_edit;
    const auto scale = [&] {
        auto lock = manager->lookup().readLock();
        return BeadlinePreview(preview).effectiveScale();
    };
    edit->setUnitValue(2.0);
    emit edit->editingFinishedSignal();
    EXPECT_NEAR(scale(), 2.0, 1e-12);
    for (const double refused : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
        edit->setUnitValue(refused);
        emit edit->editingFinishedSignal();
        EXPECT_NEAR(scale(), 2.0, 1e-12) << refused;
        EXPECT_NEAR(edit->getUnitValue(), 2.0, 1e-12) << "the current scale shows again";
    }
}

// The calibration dialog opens even without a backend. Retraction and temperature results map to
// profile fields, while the VFA result has no field and only yields a status message. The
// temperature lands in both the print and the printer profile.
TEST_F(PrintDialogActionsTest, CalibrationResultsGoToTheWorkingProfiles) {
    const Model preview = addPreview(CubePrinter());
    auto dialog = openDialog(preview);
    dialog->form()->calibrate_button->click();
    CalibrationConfigDialog* calibration = dialog->calibrationDialog();
    ASSERT_NE(calibration, nullptr);
    EXPECT_TRUE(calibration->isVisible());
    EXPECT_EQ(calibration->backend(), nullptr);

    const struct {
        CalibrationMode mode;
        double value;
        const char* message;
    } cases[] = {
        {CalibrationMode::e_retraction_tower, 0.002,
         "Saved Retraction Distance = 0.002 to the active profile."},
        {CalibrationMode::e_temperature_tower, 215.0,
         "Saved Print Temperature = 215 to the active profile."},
        {CalibrationMode::e_vfa_tower, 120.0,
         "Recorded value 120 but the active backend has no profile field for this mode yet."},
    };
    // Each emit replaces the status-bar message, so it is checked after every case rather than
    // once at the end.
    for (const auto& c : cases) {
        emit calibration->applyResultRequestedSignal(CalibrationResult{c.mode, c.value});
        EXPECT_EQ(dialog->form()->status_bar->message(), QString::fromUtf8(c.message));
        EXPECT_TRUE(dialog->form()->status_bar->isVisibleTo(dialog.get()));
    }
    const PrintSettings settings = stored(preview);
    EXPECT_DOUBLE_EQ(settings.print.retraction_amount, 0.002);
    EXPECT_EQ(settings.print.material_print_temperature, 215.0);
    EXPECT_EQ(settings.printer.material_print_temperature, 215.0);
}

// A title whose file already holds another printer makes the save fail. The choice still reaches
// the dialog and the stored preview, but the recent printer stays "Test Printer". A free title
// then saves, becomes the recent printer and the dialog's current catalog ID.
TEST_F(PrintDialogActionsTest, ChosenPrinterIsRememberedOnlyWhenSaved) {
    const Model preview = addPreview(CubePrinter());
    auto dialog = openDialog(preview);
    dialog->form()->select_printer_button->click();
    PrinterSelectDialog* gallery = dialog->printerSelectDialog();
    ASSERT_NE(gallery, nullptr);

    // A file of that title holding another printer: the save fails, the choice still holds.
    PrinterProfile other;
    other.setTitle("Someone Else");
    const File blocked = PrinterProfile::FilePathForTitle("Blocked Printer");
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(other));
    // Copying the other printer's file to the path for "Blocked Printer" leaves that path holding
    // a different title, which is what makes the next save fail.
    ASSERT_TRUE(QFile::copy(
        QString::fromUtf8(PrinterProfile::FilePathForTitle("Someone Else").path().data()),
        QString::fromUtf8(blocked.path().data())));
    PrinterProfile chosen;
    chosen.title = "Blocked Printer";
    chosen.machine_width = 0.3;
    gallery->setCurrentProfile(chosen);
    emit gallery->acceptedSignal();
    EXPECT_EQ(dialog->form()->status_bar->message(),
              "Could not save the selected printer profile to disk.");
    EXPECT_EQ(PrintSettings::recent_printer_profile.value(), "Test Printer");
    EXPECT_EQ(dialog->engineSettings().printer.title, "Blocked Printer");
    EXPECT_DOUBLE_EQ(stored(preview).printer.machine_width, 0.3);

    chosen.title = "Good Printer";
    gallery->setCurrentProfile(chosen);
    emit gallery->acceptedSignal();
    EXPECT_EQ(PrintSettings::recent_printer_profile.value(), "Good Printer");
    EXPECT_EQ(dialog->currentPrinterID(),
              PrintProfileCatalog::FindPrinterIdByTitle("Good Printer"));
    // The catalog and the copied file outlive the test, so they are removed here.
    PrintProfileCatalog::DeletePrinter("Good Printer");
    PrintProfileCatalog::DeletePrinter("Someone Else");
    QFile::remove(QString::fromUtf8(blocked.path().data()));
}

// Before any slice, the estimates dialog must still open and report that there is no slice data.
TEST_F(PrintDialogActionsTest, OpenersAndBed) {
    PrintSettings settings = CubePrinter();
    settings.printer.material_diameter = 0.00175;
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    // Before any slice: no statistics and no totals.
    dialog->form()->estimates_breakdown_button->click();
    ASSERT_NE(dialog->estimatesDialog(), nullptr);
    EXPECT_TRUE(dialog->estimatesDialog()->isVisible());
    EXPECT_TRUE(dialog->estimatesDialog()->summaryLabel()->text().contains("No slice data yet"));
    dialog->form()->infill_pattern_help_button->click();
    ASSERT_NE(dialog->infillHelpDialog(), nullptr);
    EXPECT_TRUE(dialog->infillHelpDialog()->isVisible());

    // A bed file that is missing or not a model leaves no bed and no crash.
    const std::filesystem::path corrupt = Kavro::Test::MakeTempDir("bed") / "bed.stl";
    {
        QFile file(QString::fromStdString(corrupt.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Text that starts like an ASCII STL but has no usable facets, so loading it as a bed must
        // fail.
        file.write("solid nonsense\nfacet normal x y z\n");
    }
    // Both a path that does not exist and the unreadable file are tried; each is set on the
    // preview's printer, and setTarget reloads the dialog.
    for (const std::string& path : {std::string("/no/such/bed.stl"), corrupt.string()}) {
        settings.printer.bed_model_path = String(StringView(path.c_str()));
        {
            auto lock = manager->lookup().writeLock();
            BeadlinePreview(preview).setEngineSettings(settings);
        }
        dialog->setTarget(QTDesignObject::Create(manager.get(), preview.id()));
        // The bed loads off the main thread, so the test waits for idle before it checks that no
        // bed geometry was added.
        ThreadFunctions::WaitForIdle();
        auto lock = manager->lookup().readLock();
        const Model bed = preview.child(0).child(1);
        EXPECT_EQ(bed.childCount(), 0u) << path;
    }
}

}  // namespace
}  // namespace Kavro
