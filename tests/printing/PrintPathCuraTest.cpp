// The user's way through printing, over the real modules and CuraEngine: an STL opened, "3D Print"
// on the ribbon, a printer of the shipped Orca library picked in the gallery, a calibration print
// with its breakdown and result, and a plain print from chosen and edited profiles to a saved
// G-code file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/GCodeLineReader.h"
#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/PrintToolpath.h"
#include "CalibrationConfigDialog.h"
#include "CalibrationConfigDialogUI.h"
#include "CuraEngineAdapter/CuraEngineBackend.h"
#include "DialogDriving.h"
#include "Filegate/IOFactory.h"
#include "Kavro/DesignObjectDialog.h"
#include "Panelkit/ButtonGallery.h"
#include "Panelkit/FileChooserDialog.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomTableWidget.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ProcessRunner.h"
#include "Plintor/ThreadFunctions.h"
#include "PrintDialog.h"
#include "PrintDialogFixture.h"
#include "PrintDialogUI.h"
#include "PrintEntryFixture.h"
#include "PrintEstimatesDialog.h"
#include "PrinterSelectDialog.h"
#include "PrinterSelectDialogUI.h"
#include "SolidMerge/SolidMergeModule.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

using Kavro::Test::Choose;
using Kavro::Test::ReadText;

// Fixture for the path from opening a file to printing with the real CuraEngine. dir holds the
// cube STL, and modules_set_up tells TearDown whether SetUp got through the module setup.
class PrintPathCuraTest : public Kavro::Test::PrintEntryFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before the CuraEngine check, so a skipped test still has a
        // set-up fixture for TearDown. After GTEST_SKIP nothing below runs, and modules_set_up
        // stays false.
        PrintEntryFixture::SetUp();
        if (ProcessRunner::FindProgram("CuraEngine").empty()) {
            GTEST_SKIP() << "CuraEngine is not installed (Debian package cura-engine)";
        }
        // The animation scale is zero for the test and is reset in TearDown.
        WidgetOptions::animation_scale.set(0.0);
        dir = Kavro::Test::MakeTempDir("print-path");
        Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 0);
        // The library as the program ships it.
        fs::copy(fs::path(KAVRO_TEST_SHIPPED_ORCA_DIR),
                 fs::path(std::getenv("KAVRO_RESOURCES")) / "orca_profiles",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        PrintProfileCatalog::ResetState();
        CuraEngineOptions::definitions().set(String(KAVRO_TEST_CURA_DEFINITIONS_DIR));
        SolidMergeSetupFactoriesForKavro();
        CuraEngineAdapterSetupFactoriesForKavro();
        BeadlineInterfaceSetupUIForKavro(manager.get(), windows.get());
        modules_set_up = true;
    }
    void TearDown() override {
        // Background work is finished and pending events handled before the hook and the modules
        // are torn down. SolidMergeOnKavroExit runs only if SetUp got past the skip, and the
        // catalog is reset last, after the base fixture's teardown.
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
        FileChooserDialog::SetAnswerHook(nullptr);
        if (modules_set_up) {
            SolidMergeOnKavroExit();
        }
        WidgetOptions::animation_scale.reset();
        PrintEntryFixture::TearDown();
        PrintProfileCatalog::ResetState();
    }

    // The STL read as File > Open does; the cube model.
    Model openCube() {
        Buffer<UUID> read;
        auto [log, sink] = LogCollector::Create();
        EXPECT_TRUE(IOFactory::ReadFileWithDefaultSettings(File((dir / "cube.stl").c_str()),
                                                           manager->lookup(), read, log));
        // settle() lets the read's follow-up work run before the lookup is searched.
        settle();
        auto lock = manager->lookup().readLock();
        // Returns the first model that has geometry, found under a read lock. If none has any, an
        // empty Model comes back, which callers check with valid().
        for (const Model& model : manager->lookup().allModels()) {
            if (model.getGeometry()) {
                return model;
            }
        }
        return Model();
    }

    // "3D Print" on the ribbon; the printer made and the print dialog its properties show.
    std::pair<Model, PrintDialog*> pressPrint() {
        // Each failure returns an empty pair, so the test's ASSERT_NE on the dialog stops it.
        // Exactly one printer model must exist after the click.
        Button* button = ribbonPrintButton();
        EXPECT_NE(button, nullptr);
        if (!button) {
            return {};
        }
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        const Buffer<Model> made = printers();
        EXPECT_EQ(made.size(), 1u);
        DesignObjectDialog* properties = manager->propertiesDialog();
        EXPECT_NE(properties, nullptr);
        if (made.size() != 1 || !properties || properties->editors().size() != 1) {
            return {};
        }
        // The properties dialog must hold one editor; qobject_cast yields null if that editor is
        // not a PrintDialog.
        return {made.front(), qobject_cast<PrintDialog*>(properties->editors().front())};
    }

    Bounds3d volumeOf(const Model& printer) {
        auto lock = manager->lookup().readLock();
        // The build volume of the printer's preview in global coordinates, read under a read lock.
        return BeadlinePreview(printer).globalBuildBounds();
    }

    // Select Printer, type `search` into the name search, press the printer's button, OK; the
    // profile the editor showed.
    PrinterProfile pickPrinter(PrintDialog* dialog, const String& title, const char* search) {
        dialog->form()->select_printer_button->click();
        // The gallery is fetched from the dialog only after the click.
        PrinterSelectDialog* gallery = dialog->printerSelectDialog();
        EXPECT_NE(gallery, nullptr);
        if (!gallery) {
            return {};
        }
        EXPECT_TRUE(gallery->isVisible());
        // Looks up the printer's id by title on every call; kNoPrinter means the printer is not in
        // the catalog yet and gives null. The wait lets the gallery fill with the shipped
        // printers.
        const auto button = [&] {
            const u32 id = PrintProfileCatalog::FindPrinterIdByTitle(title);
            return id == PrinterSelectDialog::kNoPrinter ? nullptr : gallery->buttonFor(id);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return button() != nullptr; }, 5000))
            << "the shipped printers fill the gallery";
        Button* pick = button();
        if (!pick) {
            return {};
        }
        // After the search is typed, each gallery button must be visible exactly when its
        // objectName contains the search text, ignoring case. The picked button must be among
        // them, so its objectName must hold that text.
        QTest::keyClicks(gallery->form()->name_search, search);
        EXPECT_TRUE(pick->isVisibleTo(gallery));
        for (Button* other : gallery->form()->gallery->buttons()) {
            EXPECT_EQ(other->isVisibleTo(gallery),
                      other->objectName().contains(search, Qt::CaseInsensitive))
                << other->objectName().toStdString();
        }
        pick->click();
        // The title field shows the title once the pick is applied; the profile is read from the
        // gallery before OK closes it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return gallery->form()->title_edit->text() == QString::fromUtf8(title.c_str()); },
            5000));
        const PrinterProfile chosen = gallery->selectedProfile();
        gallery->form()->ok_button->click();
        settle();
        return chosen;
    }

    static void waitForJob(PrintDialog* dialog) {
        // Up to 60 s for a real CuraEngine job; as a void helper, its ASSERT returns from the
        // helper only.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isJobRunning(); }, 60000));
    }

    fs::path dir;
    bool modules_set_up = false;
};

// The print dialog tests' way of typing into a field.
struct Typing : Kavro::Test::PrintDialogFixture {
    using PrintDialogFixture::typeAndReturn;
};

// Open an STL, "3D Print", pick a shipped printer in the gallery, print a temperature tower,
// read its breakdown and apply the temperature found.
TEST_F(PrintPathCuraTest, GalleryPrinterCalibrationBreakdownAndResult) {
    const Model cube = openCube();
    ASSERT_TRUE(cube.valid());
    auto [printer, dialog] = pressPrint();
    ASSERT_NE(dialog, nullptr);
    {
        // The volume of the printer that 3D Print made must hold both corners of the 20 mm cube.
        const Bounds3d volume = volumeOf(printer);
        auto lock = manager->lookup().readLock();
        const Bounds3d box = cube.getGlobalBounds();
        EXPECT_TRUE(volume.contains(box.min) && volume.contains(box.max));
    }
    PrintDialogUI* ui = dialog->form();

    // Select Printer, search, pick, OK.
    const String title = "Cubicon xCeler-I";
    // The search "xceler" is lower case; the gallery filter ignores case, so the Cubicon button
    // stays visible.
    const PrinterProfile chosen = pickPrinter(dialog, title, "xceler");
    ASSERT_GT(chosen.machine_width, 0.0);
    ASSERT_NE(dialog->printerSelectDialog(), nullptr);
    EXPECT_FALSE(dialog->printerSelectDialog()->isVisible());
    EXPECT_EQ(dialog->engineSettings().printer.title, title);
    EXPECT_EQ(PrintSettings::recent_printer_profile.value(), title);
    {
        const Bounds3d volume = volumeOf(printer);
        double scale = 0;
        {
            auto lock = manager->lookup().readLock();
            scale = BeadlinePreview(printer).effectiveScale();
        }
        // The preview's build volume times its effectiveScale must equal the profile's machine
        // size within 1e-6, so the preview follows the picked printer.
        const Vector3d size = volume.max - volume.min;
        EXPECT_NEAR(size.x() * scale, chosen.machine_width, 1e-6);
        EXPECT_NEAR(size.y() * scale, chosen.machine_depth, 1e-6);
        EXPECT_NEAR(size.z() * scale, chosen.machine_height, 1e-6);
    }

    // Calibrate, Temperature Tower from hot to cold, Generate Calibration G-code.
    ui->calibrate_button->click();
    CalibrationConfigDialog* calibration = dialog->calibrationDialog();
    ASSERT_NE(calibration, nullptr);
    CalibrationConfigDialogUI* form = calibration->form();
    Choose(form->generate_mode_combo, form->generate_mode_combo->findText("Temperature Tower"));
    // From 220 down to 210 in steps of 5 asks for three bands: 220, 215 and 210.
    Typing::typeAndReturn(form->start_edit, "220");
    Typing::typeAndReturn(form->end_edit, "210");
    Typing::typeAndReturn(form->step_edit, "5");
    ASSERT_TRUE(form->generate_button->isEnabled());
    form->generate_button->click();
    // While the job runs, both Generate buttons are disabled; these states are checked before the
    // wait.
    EXPECT_TRUE(dialog->isJobRunning());
    EXPECT_FALSE(form->generate_button->isEnabled());
    EXPECT_FALSE(ui->generate_button->isEnabled());
    waitForJob(dialog);
    EXPECT_EQ(ui->status_bar->message(), "Calibration generated. Click Save to export.");
    EXPECT_TRUE(ui->save_button->isEnabled());
    EXPECT_TRUE(form->generate_button->isEnabled());
    {
        // After the calibration job, the toolpath model under the printer must exist and carry
        // feature statistics.
        auto lock = manager->lookup().writeLock();
        const Model toolpath = BeadlinePreview(printer).toolpathModel();
        ASSERT_TRUE(toolpath.valid());
        EXPECT_FALSE(PrintToolpath(toolpath).featureStats().empty());
    }
    {
        // A real tower: each band its own nozzle temperature, in the order asked for.
        std::ifstream gcode(dialog->outputFile().path().c_str());
        std::vector<double> temperatures;
        // Keeps each M104 S value above zero that differs from the last value kept: 220, 220, 215,
        // 0, 210 gives 220, 215, 210.
        for (std::string line; std::getline(gcode, line);) {
            GCodeLine g;
            if (ReadGCodeLine(line.data(), line.data() + line.size(), g) && g.is('M', 104) &&
                g.value('S') > 0 && (temperatures.empty() || temperatures.back() != g.value('S'))) {
                temperatures.push_back(g.value('S'));
            }
        }
        EXPECT_EQ(temperatures, (std::vector<double>{220, 215, 210}));
    }
    EXPECT_TRUE(ui->estimates_frame->isVisible()) << "the calibration's estimates show";
    EXPECT_NE(ui->estimates_time_label->text(), "<b>-</b>");

    // The breakdown: time and filament per feature and in total.
    ui->estimates_breakdown_button->click();
    PrintEstimatesDialog* breakdown = dialog->estimatesDialog();
    ASSERT_NE(breakdown, nullptr);
    EXPECT_TRUE(breakdown->isVisible());
    QCustomTableWidget* table = breakdown->table();
    ASSERT_GT(table->rowCount(), 0);
    // Column 0 is skipped; every other cell must exist and hold something other than the string
    // compared against.
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 1; column < table->columnCount(); ++column) {
            ASSERT_NE(table->item(row, column), nullptr);
            EXPECT_NE(table->item(row, column)->text(), QString::fromUtf8("\xE2\x80\x94"))
                << "row " << row << " column " << column;
        }
    }
    // The summary must not be the no-slice-data text, and it must contain a length in m.
    const QString summary = breakdown->summaryLabel()->text();
    EXPECT_FALSE(summary.contains("No slice data yet")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(" m")) << summary.toStdString();

    // Apply Result 215.
    Choose(form->apply_mode_combo, form->apply_mode_combo->findText("Temperature Tower"));
    Typing::typeAndReturn(form->measured_value_edit, "215");
    form->apply_button->click();
    EXPECT_EQ(ui->status_bar->message(), "Saved Print Temperature = 215 to the active profile.");
    EXPECT_EQ(dialog->engineSettings().filaments[0].print_temperature, 215.0);
    auto lock = manager->lookup().readLock();
    EXPECT_EQ(BeadlinePreview(printer).engineSettings().filaments[0].print_temperature, 215.0);
}

// By hand: open the cube, "3D Print", choose a printer, a print and a filament preset, edit,
// Generate, read the estimates, Save G-code.
TEST_F(PrintPathCuraTest, ProfilesEditGenerateEstimatesAndSave) {
    ASSERT_TRUE(openCube().valid());
    auto [printer, dialog] = pressPrint();
    ASSERT_NE(dialog, nullptr);
    PrintDialogUI* ui = dialog->form();
    // Before a library printer is chosen, the print combo holds a single entry.
    EXPECT_EQ(ui->print_profile_combo->count(), 1) << "no printer of the library yet";

    // The chosen printer brings its own presets into the combos.
    const String title = "Cubicon xCeler-I";
    pickPrinter(dialog, title, "cubicon");
    // The combo's value is the printer's catalog id as a number string, not its title.
    EXPECT_EQ(ui->printer_profile_combo->value(),
              String::Number(PrintProfileCatalog::FindPrinterIdByTitle(title)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->print_profile_combo->count() > 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->filament_preset_combo->count() > 1; }, 10000));
    // Presets are found by contained text. Below, the layer height typed as 0.25 is stored as
    // 0.00025, a thousandth.
    const int process = ui->print_profile_combo->findText("cubicon default", Qt::MatchContains);
    Choose(ui->print_profile_combo, process);
    EXPECT_EQ(QString::fromUtf8(dialog->engineSettings().print.title.c_str()),
              ui->print_profile_combo->itemText(process));
    const int pla = ui->filament_preset_combo->findText("Cubicon PLA @", Qt::MatchContains);
    Choose(ui->filament_preset_combo, pla);
    EXPECT_TRUE(ui->filament_preset_combo->currentText().endsWith(
        QString::fromUtf8(dialog->engineSettings().filaments[0].name.c_str())));

    Typing::typeAndReturn(ui->layer_height_edit, "0.25");
    Typing::typeAndReturn(ui->filament_print_temp_edit, "205");
    EXPECT_DOUBLE_EQ(dialog->engineSettings().print.layer_height, 0.00025);

    ui->generate_button->click();
    // Calibrate is disabled while Generate's job runs.
    EXPECT_FALSE(ui->calibrate_button->isEnabled());
    waitForJob(dialog);
    ASSERT_EQ(ui->status_bar->message(), "Generated. Click Save to export.");
    EXPECT_TRUE(ui->estimates_frame->isVisible());
    // The time label must show a number followed by h, m or s.
    EXPECT_TRUE(ui->estimates_time_label->text().contains(QRegularExpression("[0-9]+[hms]")))
        << ui->estimates_time_label->text().toStdString();
    EXPECT_TRUE(ui->estimates_material_label->text().contains("m ("))
        << ui->estimates_material_label->text().toStdString();

    const fs::path saved = dir / "cube.gcode";
    FileChooserDialog::SetAnswerHook(
        [&](const FileChooserDialog&) { return Buffer<String>{String(saved.c_str())}; });
    ASSERT_TRUE(ui->save_button->isEnabled());
    ui->save_button->click();
    QApplication::processEvents();
    EXPECT_EQ(ui->status_bar->message(), "Saved to cube.gcode");
    const std::string gcode = ReadText(saved);
    // The saved file must hold Cura layer markers and the typed temperature 205 as an S word.
    EXPECT_NE(gcode.find(";LAYER:"), std::string::npos);
    EXPECT_NE(gcode.find(" S205"), std::string::npos);
}

// A printer whose library names a bed model: the model appears in the preview.
TEST_F(PrintPathCuraTest, TheChosenPrintersBedAppears) {
    // Writes a cube of size 200 at the bed model path in the resources' DeltaMaker folder, then
    // resets the catalog once the file exists.
    Kavro::Test::WriteCubeStl(fs::path(std::getenv("KAVRO_RESOURCES")) /
                                  "orca_profiles/DeltaMaker/deltamaker_2_buildplate_model.stl",
                              200, -3);
    PrintProfileCatalog::ResetState();
    ASSERT_TRUE(openCube().valid());
    auto [printer, dialog] = pressPrint();
    ASSERT_NE(dialog, nullptr);
    // The init-capture copies printer, a structured binding, into the lambda. Under a read lock,
    // the lambda checks whether the printer's child(0).child(1) exists and has geometry below it;
    // before a printer is picked, it must not.
    const auto bed_parts = [&, printer = printer] {
        auto lock = manager->lookup().readLock();
        const Model bed = printer.child(0).child(1);
        return bed.valid() && bed.hasGeometryDescendent();
    };
    EXPECT_FALSE(bed_parts());
    const PrinterProfile chosen = pickPrinter(dialog, "DeltaMaker 2", "deltamaker 2");
    EXPECT_FALSE(chosen.bed_model_path.empty());
    // The chosen profile names a bed model path, and the bed's geometry must appear within 5 s.
    EXPECT_TRUE(QTest::qWaitFor(bed_parts, 5000)) << chosen.bed_model_path.c_str();
}

}  // namespace
