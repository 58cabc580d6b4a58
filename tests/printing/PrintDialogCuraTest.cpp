// The print dialog over the real modules: a saved printer from the Orca library, presets chosen
// in the combos, edits typed, Generate with CuraEngine, Save through the chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/SlicerBackendFactory.h"
#include "CuraEngineAdapter/CuraEngineBackend.h"
#include "DialogDriving.h"
#include "Filegate/IOFactory.h"
#include "Kavro/QTDesignObject.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/FileChooserDialog.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ProcessRunner.h"
#include "Plintor/ThreadFunctions.h"
#include "PrintDialog.h"
#include "PrintDialogFixture.h"
#include "PrintDialogUI.h"
#include "PrintingFixtures.h"
#include "SolidMerge/SolidMergeModule.h"
#include "TestSupport/FakeSlicer.h"
#include "TestSupport/ProgramRun.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

using Kavro::Test::Choose;
using Kavro::Test::ReadText;

class PrintDialogCuraTest : public Kavro::Test::PrintDialogFixture {};

}  // namespace

TEST_F(PrintDialogCuraTest, ProfilesEditsGenerateAndSave) {
    if (ProcessRunner::FindProgram("CuraEngine").empty()) {
        GTEST_SKIP() << "CuraEngine is not installed (Debian package cura-engine)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("dialog-cura");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 0);
    fs::copy(fs::path(KAVRO_TEST_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles",
             fs::path(std::getenv("KAVRO_RESOURCES")) / "orca_profiles",
             fs::copy_options::recursive);
    PrintProfileCatalog::ResetState();
    CuraEngineOptions::definitions().set(String(KAVRO_TEST_CURA_DEFINITIONS_DIR));
    SolidMergeSetupFactoriesForKavro();
    CuraEngineAdapterSetupFactoriesForKavro();

    // A saved printer made from a catalog preset.
    const Buffer<PrinterPreset> printers = PrintProfileCatalog::LoadPrinterPresets();
    const PrinterPreset* cubicon = nullptr;
    for (const PrinterPreset& preset : printers) {
        if (preset.vendor == StringView("Cubicon")) {
            cubicon = &preset;
        }
    }
    ASSERT_NE(cubicon, nullptr);
    PrinterProfile printer = PrinterProfile::FromPreset(*cubicon);
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(printer));
    PrintSettings::recent_printer_profile.set(printer.title);

    {
        DesignObjectLookup& lookup = manager->lookup();
        auto [log, sink] = LogCollector::Create();
        Model root;
        ASSERT_TRUE(Kavro::Test::ReadWithRoot(dir / "cube.stl", lookup, log, root));
        {
            WLock lock = lookup.writeLock();
            BeadlinePreview preview(root);
        }
        BeadlinePreview(root).zoomTo({}, &lookup);

        auto page = openDialog(root);
        PrintDialog& dialog = *page;
        PrintDialogUI* ui = dialog.form();

        Choose(ui->printer_profile_combo,
               ui->printer_profile_combo->findText(QString::fromUtf8(printer.title.c_str()),
                                                   Qt::MatchEndsWith));
        ASSERT_EQ(dialog.engineSettings().printer.title, printer.title);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui->print_profile_combo->count() > 1; }, 10000));
        Choose(ui->print_profile_combo, 1);
        EXPECT_EQ(QString::fromUtf8(dialog.engineSettings().print.title.c_str()),
                  ui->print_profile_combo->itemText(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui->filament_preset_combo->count() > 1; }, 10000));
        const int pla = ui->filament_preset_combo->findText("Cubicon PLA @", Qt::MatchContains);
        Choose(ui->filament_preset_combo, pla > 0 ? pla : 1);
        EXPECT_TRUE(ui->filament_preset_combo->currentText().endsWith(
            QString::fromUtf8(dialog.engineSettings().filaments[0].name.c_str())));
        EXPECT_EQ(ui->status_bar->isVisible(), false) << ui->status_bar->message().toStdString();

        typeAndReturn(ui->layer_height_edit, "0.3");
        typeAndReturn(ui->filament_print_temp_edit, "215");
        ASSERT_DOUBLE_EQ(dialog.engineSettings().print.layer_height, 0.0003);
        ASSERT_DOUBLE_EQ(dialog.engineSettings().filaments[0].print_temperature, 215.0);

        ui->generate_button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isJobRunning(); }, 120000));
        ASSERT_EQ(ui->status_bar->message(), "Generated. Click Save to export.");
        EXPECT_TRUE(ui->estimates_frame->isVisible());
        EXPECT_NE(ui->estimates_time_label->text(), "<b>-</b>");
        EXPECT_TRUE(ui->estimates_material_label->text().contains("m ("))
            << ui->estimates_material_label->text().toStdString();

        const fs::path saved = dir / "saved.gcode";
        FileChooserDialog::SetAnswerHook(
            [&](const FileChooserDialog&) { return Buffer<String>{String(saved.c_str())}; });
        ui->save_button->click();
        QApplication::processEvents();
        FileChooserDialog::SetAnswerHook(nullptr);
        EXPECT_EQ(ui->status_bar->message(), "Saved to saved.gcode");

        // Layers step by 0.3 mm; the nozzle is set to 215 °C.
        const std::string gcode = ReadText(saved);
        ASSERT_FALSE(gcode.empty());
        EXPECT_TRUE(std::regex_search(gcode, std::regex("M10[49] S215\\b")));
        std::set<long> layer_z;
        const std::regex z_move("^G[01] .*Z([0-9.]+)");
        std::istringstream in(gcode);
        bool in_layer = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(";LAYER:", 0) == 0) {
                in_layer = true;
            }
            std::smatch match;
            if (in_layer && std::regex_search(line, match, z_move)) {
                layer_z.insert(std::lround(std::stod(match[1]) * 1000));
                in_layer = false;
            }
        }
        ASSERT_GE(layer_z.size(), 10u);
        std::vector<long> z(layer_z.begin(), layer_z.end());
        for (size_t i = 2; i + 1 < z.size(); ++i) {
            EXPECT_EQ(z[i] - z[i - 1], 300) << "layer " << i;
        }
    }
    SolidMergeOnKavroExit();
}

// The G-code and the estimates belong to the printer they were made for: once another printer is
// chosen, Save and the estimates wait for the next Generate; the file stays where it is.
TEST_F(PrintDialogCuraTest, AnotherPrinterTakesSaveAndEstimatesAway) {
    using Kavro::Test::FakeSlicer;
    fs::copy(fs::path(KAVRO_TEST_SHIPPED_ORCA_DIR),
             fs::path(std::getenv("KAVRO_RESOURCES")) / "orca_profiles",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    PrintProfileCatalog::ResetState();
    SolidMergeSetupFactoriesForKavro();
    SlicerBackendFactory::clear();
    FakeSlicer::Reset();
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    QString texts[2];
    const char* names[2] = {"DeltaMaker 2", "Cubicon xCeler-I"};
    for (const PrinterPreset& preset : PrintProfileCatalog::LoadPrinterPresets()) {
        for (int i = 0; i < 2; ++i) {
            if (preset.name == StringView(names[i])) {
                PrinterProfile printer = PrinterProfile::FromPreset(preset);
                ASSERT_TRUE(PrintProfileCatalog::SavePrinter(printer));
                texts[i] = QString::fromUtf8(printer.title.c_str());
            }
        }
    }
    ASSERT_FALSE(texts[0].isEmpty() || texts[1].isEmpty());

    const fs::path dir = Kavro::Test::MakeTempDir("printer-change");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 0);
    DesignObjectLookup& lookup = manager->lookup();
    auto [log, sink] = LogCollector::Create();
    Model root;
    ASSERT_TRUE(Kavro::Test::ReadWithRoot(dir / "cube.stl", lookup, log, root));
    {
        WLock lock = lookup.writeLock();
        BeadlinePreview preview(root);
    }
    auto page = openDialog(root);
    PrintDialog& dialog = *page;
    PrintDialogUI* ui = dialog.form();
    const auto pickPrinter = [&](const QString& title) {
        const int index = ui->printer_profile_combo->findText(title, Qt::MatchEndsWith);
        ASSERT_GE(index, 0) << title.toStdString();
        pick(ui->printer_profile_combo, ui->printer_profile_combo->itemText(index));
        ASSERT_EQ(QString::fromUtf8(dialog.engineSettings().printer.title.c_str()), title);
    };
    const auto generate = [&] {
        QTest::mouseClick(ui->generate_button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isJobRunning(); }, 20000));
        ASSERT_EQ(ui->status_bar->message(), "Generated. Click Save to export.");
    };
    u32 chooser_opened = 0;
    const fs::path saved = dir / "saved.gcode";
    FileChooserDialog::SetAnswerHook([&](const FileChooserDialog&) {
        ++chooser_opened;
        return Buffer<String>{String(saved.c_str())};
    });

    pickPrinter(texts[0]);
    generate();
    EXPECT_TRUE(ui->save_button->isEnabled());
    EXPECT_TRUE(ui->estimates_frame->isVisible());
    const fs::path output = dialog.outputFile().path().c_str();
    const std::string delta_gcode = ReadText(output);
    ASSERT_FALSE(delta_gcode.empty());

    pickPrinter(texts[1]);
    EXPECT_FALSE(ui->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui->estimates_frame->isVisible(); }, 5000))
        << "the delta's estimates are cleared";
    QTest::mouseClick(ui->save_button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(chooser_opened, 0u);
    EXPECT_EQ(ReadText(output), delta_gcode) << "the generated file stays where it is";
    // Reshowing the settings keeps it so.
    dialog.updateValues();
    EXPECT_FALSE(ui->save_button->isEnabled());
    EXPECT_FALSE(ui->estimates_frame->isVisible());

    generate();
    EXPECT_TRUE(ui->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui->estimates_frame->isVisible(); }, 5000));
    QTest::mouseClick(ui->save_button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(chooser_opened, 1u);
    EXPECT_EQ(ui->status_bar->message(), "Saved to saved.gcode");
    const std::string cubicon_gcode = ReadText(saved);
    EXPECT_FALSE(cubicon_gcode.empty());
    EXPECT_NE(cubicon_gcode, delta_gcode);
    EXPECT_EQ(cubicon_gcode, ReadText(output));

    // A printer chosen while Generate runs: what it makes is the previous printer's.
    FakeSlicer::Hold();
    QTest::mouseClick(ui->generate_button, Qt::LeftButton);
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    pickPrinter(texts[0]);
    FakeSlicer::Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isJobRunning(); }, 20000));
    EXPECT_FALSE(ui->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui->estimates_frame->isVisible(); }, 5000));

    // The window opened again offers neither, until its own Generate.
    page.reset();
    ThreadFunctions::WaitForIdle();
    auto reopened = openDialog(root);
    PrintDialogUI* again = reopened->form();
    QApplication::processEvents();
    EXPECT_FALSE(again->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !again->estimates_frame->isVisible(); }, 5000));
    QTest::mouseClick(again->save_button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(chooser_opened, 1u);
    QTest::mouseClick(again->generate_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reopened->isJobRunning(); }, 20000));
    EXPECT_TRUE(again->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->estimates_frame->isVisible(); }, 5000));

    FileChooserDialog::SetAnswerHook(nullptr);
    reopened.reset();
    ThreadFunctions::WaitForIdle();
    SlicerBackendFactory::clear();
    FakeSlicer::Reset();
    SolidMergeOnKavroExit();
    PrintProfileCatalog::ResetState();
}
