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
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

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
#include "PrinterSelectDialog.h"
#include "PrinterSelectDialogUI.h"
#include "PrintingFixtures.h"
#include "SolidMerge/SolidMergeModule.h"
#include "TestSupport/FakeSlicer.h"
#include "TestSupport/ProgramRun.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

using Kavro::Test::Choose;
using Kavro::Test::ReadText;

// Extends the print dialog fixture with a fake-slicer setup and helpers for picking a printer and
// generating. fake_slicing records whether useShippedPrintersWithFakeSlicer ran, so TearDown
// undoes that setup only when it ran.
class PrintDialogCuraTest : public Kavro::Test::PrintDialogFixture {
protected:
    // Undoes useShippedPrintersWithFakeSlicer before the fixture's own teardown. Release comes
    // first so that a slice stopped by FakeSlicer::Hold, for example in a failed test, can run on
    // instead of keeping WaitForIdle waiting. Backends are cleared and the fake is reset only once
    // threads are idle. The catalog state is reset last, so the next test starts from a fresh
    // catalog.
    void TearDown() override {
        if (fake_slicing) {
            Kavro::Test::FakeSlicer::Release();
            FileChooserDialog::SetAnswerHook(nullptr);
            ThreadFunctions::WaitForIdle();
            SlicerBackendFactory::clear();
            Kavro::Test::FakeSlicer::Reset();
            SolidMergeOnKavroExit();
            PrintProfileCatalog::ResetState();
        }
        PrintDialogFixture::TearDown();
    }

    // The shipped printer library, the real boolean engine and the fake slicer.
    void useShippedPrintersWithFakeSlicer() {
        // Copies the shipped library over the resources folder, overwriting files a previous test
        // left there. The catalog is reset after the copy, so its state follows the copied files.
        fs::copy(fs::path(KAVRO_TEST_SHIPPED_ORCA_DIR),
                 fs::path(std::getenv("KAVRO_RESOURCES")) / "orca_profiles",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        PrintProfileCatalog::ResetState();
        SolidMergeSetupFactoriesForKavro();
        // After the clear, the fake slicer is the one backend this fixture registers, so Generate
        // in these tests is served by it.
        SlicerBackendFactory::clear();
        Kavro::Test::FakeSlicer::Reset();
        SlicerBackendFactory::registerBackend(new Kavro::Test::FakeSlicer);
        fake_slicing = true;
    }

    // Saves the shipped DeltaMaker 2 and Cubicon xCeler-I as the user's printers, as the presets
    // make them; their titles.
    static std::vector<QString> saveShippedPrinters() {
        // Both printers are matched by exact preset name, and titles[i] belongs to names[i]. Each
        // title is taken from the profile FromPreset builds, so callers must match the combo with
        // these returned titles. A name found twice is saved twice and the later title is kept. A
        // name not found leaves its title empty; the check below reports that, but the vector is
        // still returned.
        const char* names[2] = {"DeltaMaker 2", "Cubicon xCeler-I"};
        std::vector<QString> titles(2);
        for (const PrinterPreset& preset : PrintProfileCatalog::LoadPrinterPresets()) {
            for (int i = 0; i < 2; ++i) {
                if (preset.name == StringView(names[i])) {
                    PrinterProfile printer = PrinterProfile::FromPreset(preset);
                    EXPECT_TRUE(PrintProfileCatalog::SavePrinter(printer));
                    titles[i] = QString::fromUtf8(printer.title.c_str());
                }
            }
        }
        EXPECT_FALSE(titles[0].isEmpty() || titles[1].isEmpty());
        return titles;
    }

    // A 20 mm cube read from an STL file and a print preview beside it.
    Model previewBesideACube(const char* folder) {
        // The temp folder, the STL and the log live only in this call; only the returned Model
        // outlives it.
        const fs::path dir = Kavro::Test::MakeTempDir(folder);
        Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 0);
        DesignObjectLookup& lookup = manager->lookup();
        auto [log, sink] = LogCollector::Create();
        Model root;
        EXPECT_TRUE(Kavro::Test::ReadWithRoot(dir / "cube.stl", lookup, log, root));
        // The preview is constructed while the lookup's write lock is held. Both the lock and the
        // preview object end at the return, so the caller gets the root with no lock held.
        WLock lock = lookup.writeLock();
        BeadlinePreview preview(root);
        return root;
    }

    // Picks the printer of that title in the printer combo, as the user does.
    static void pickPrinter(PrintDialog& dialog, const QString& title) {
        QCustomComboBox* combo = dialog.form()->printer_profile_combo;
        // MatchEndsWith lets the combo item carry text before the title. Because these ASSERTs sit
        // in a void helper, a failure returns from this helper only, and the calling test goes on
        // unless it checks for fatal failures.
        const int index = combo->findText(title, Qt::MatchEndsWith);
        ASSERT_GE(index, 0) << title.toStdString();
        pick(combo, combo->itemText(index));
        // Confirms that the dialog's engine settings switched to the picked printer, not just the
        // combo text.
        ASSERT_EQ(QString::fromUtf8(dialog.engineSettings().printer.title.c_str()), title);
    }

    // Clicks Generate and waits for its success.
    static void generate(PrintDialog& dialog) {
        QTest::mouseClick(dialog.form()->generate_button, Qt::LeftButton);
        // Gives the fake slicer's job up to 20 s; the exact status text is what counts as success.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isJobRunning(); }, 20000));
        ASSERT_EQ(dialog.form()->status_bar->message(), "Generated. Click Save to export.");
    }

    bool fake_slicing = false;
};

}  // namespace

TEST_F(PrintDialogCuraTest, ProfilesEditsGenerateAndSave) {
    // Needs the real CuraEngine program to be found; without it the test is skipped, not failed.
    if (ProcessRunner::FindProgram("CuraEngine").empty()) {
        GTEST_SKIP() << "CuraEngine is not installed (Debian package cura-engine)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("dialog-cura");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 0);
    // Copies the source tree's library without overwrite_existing, so fs::copy throws if the
    // destination already holds one of these files. The catalog is reset after the copy, and
    // Cura's definitions folder is set before the adapter factories are set up.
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
    // Keeps the last preset whose vendor is Cubicon, since the pointer is overwritten on each
    // match. It points into printers, which must outlive its use.
    for (const PrinterPreset& preset : printers) {
        if (preset.vendor == StringView("Cubicon")) {
            cubicon = &preset;
        }
    }
    ASSERT_NE(cubicon, nullptr);
    PrinterProfile printer = PrinterProfile::FromPreset(*cubicon);
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(printer));
    // Set before openDialog, so the value is already in place when the dialog is built.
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
        // The print presets for the chosen printer arrive after the pick; more than one entry
        // means index 1 exists to be chosen. The filament combo gets the same wait below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui->print_profile_combo->count() > 1; }, 10000));
        Choose(ui->print_profile_combo, 1);
        EXPECT_EQ(QString::fromUtf8(dialog.engineSettings().print.title.c_str()),
                  ui->print_profile_combo->itemText(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui->filament_preset_combo->count() > 1; }, 10000));
        const int pla = ui->filament_preset_combo->findText("Cubicon PLA @", Qt::MatchContains);
        // Falls back to index 1 when no Cubicon PLA preset qualifies: both findText returning -1
        // and a match at index 0 become 1.
        Choose(ui->filament_preset_combo, pla > 0 ? pla : 1);
        EXPECT_TRUE(ui->filament_preset_combo->currentText().endsWith(
            QString::fromUtf8(dialog.engineSettings().filaments[0].name.c_str())));
        // A hidden status bar means the picks raised no message; if the bar shows, its text is
        // printed.
        EXPECT_EQ(ui->status_bar->isVisible(), false) << ui->status_bar->message().toStdString();

        typeAndReturn(ui->layer_height_edit, "0.3");
        typeAndReturn(ui->filament_print_temp_edit, "215");
        // The typed 0.3 is stored as 0.0003, a thousandth of the field value, while the
        // temperature 215 is stored unchanged.
        ASSERT_DOUBLE_EQ(dialog.engineSettings().print.layer_height, 0.0003);
        ASSERT_DOUBLE_EQ(dialog.engineSettings().filaments[0].print_temperature, 215.0);

        ui->generate_button->click();
        // A real CuraEngine run gets up to 120 s, against 20 s for the fake slicer elsewhere.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isJobRunning(); }, 120000));
        ASSERT_EQ(ui->status_bar->message(), "Generated. Click Save to export.");
        EXPECT_TRUE(ui->estimates_frame->isVisible());
        // The time label must have moved off its placeholder text, and the material label must
        // contain "m (".
        EXPECT_NE(ui->estimates_time_label->text(), "<b>-</b>");
        EXPECT_TRUE(ui->estimates_material_label->text().contains("m ("))
            << ui->estimates_material_label->text().toStdString();

        const fs::path saved = dir / "saved.gcode";
        // The hook answers the file chooser with saved.gcode instead of showing it. processEvents
        // lets the save complete, and the hook is cleared right away so later choosers are not
        // answered by it.
        FileChooserDialog::SetAnswerHook(
            [&](const FileChooserDialog&) { return Buffer<String>{String(saved.c_str())}; });
        ui->save_button->click();
        QApplication::processEvents();
        FileChooserDialog::SetAnswerHook(nullptr);
        EXPECT_EQ(ui->status_bar->message(), "Saved to saved.gcode");

        // Layers step by 0.3 mm; the nozzle is set to 215 °C.
        const std::string gcode = ReadText(saved);
        ASSERT_FALSE(gcode.empty());
        // Either M104 or M109 with S215 counts; \b stops a longer number such as S2150 from
        // matching.
        EXPECT_TRUE(std::regex_search(gcode, std::regex("M10[49] S215\\b")));
        std::set<long> layer_z;
        // Collects the Z of the first G0/G1 move carrying a Z after each ;LAYER: marker. in_layer
        // is cleared after that move, so later Z moves in the same layer are ignored.
        const std::regex z_move("^G[01] .*Z([0-9.]+)");
        std::istringstream in(gcode);
        bool in_layer = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(";LAYER:", 0) == 0) {
                in_layer = true;
            }
            std::smatch match;
            if (in_layer && std::regex_search(line, match, z_move)) {
                // Z is stored as a rounded integer in thousandths of its unit, so steps compare
                // exactly: 0.3 becomes 300 and 0.6 becomes 600. The set sorts the values and drops
                // repeats.
                layer_z.insert(std::lround(std::stod(match[1]) * 1000));
                in_layer = false;
            }
        }
        // A 20 mm cube at 0.3 mm gives about 66 layers, well above the 10 required.
        ASSERT_GE(layer_z.size(), 10u);
        std::vector<long> z(layer_z.begin(), layer_z.end());
        // Checks the gaps from z[2]-z[1] up to z[n-2]-z[n-3]. The gap from the first value and the
        // gap to the last value are left unchecked, so only the middle layers must step by exactly
        // 300.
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
    useShippedPrintersWithFakeSlicer();
    const std::vector<QString> texts = saveShippedPrinters();
    const Model root = previewBesideACube("printer-change");
    auto page = openDialog(root);
    PrintDialog& dialog = *page;
    PrintDialogUI* ui = dialog.form();
    // These lambdas shadow the static helpers, so the rest of the test calls them without passing
    // the dialog.
    const auto pickPrinter = [&](const QString& title) {
        PrintDialogCuraTest::pickPrinter(dialog, title);
    };
    const auto generate = [&] { PrintDialogCuraTest::generate(dialog); };
    const fs::path dir = Kavro::Test::MakeTempDir("printer-change");
    // chooser_opened counts each time the chooser is answered; it shows whether a Save click got
    // as far as choosing a file.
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
    // The path of the generated file, kept to check later that changing printer leaves its
    // contents untouched.
    const fs::path output = dialog.outputFile().path().c_str();
    const std::string delta_gcode = ReadText(output);
    ASSERT_FALSE(delta_gcode.empty());

    pickPrinter(texts[1]);
    // Choosing the other printer disables Save at once; the estimates frame is waited on before it
    // counts as hidden.
    EXPECT_FALSE(ui->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui->estimates_frame->isVisible(); }, 5000))
        << "the delta's estimates are cleared";
    // A click on the disabled Save must not reach the chooser, so the count stays 0 and the output
    // file keeps the DeltaMaker G-code.
    QTest::mouseClick(ui->save_button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(chooser_opened, 0u);
    EXPECT_EQ(ReadText(output), delta_gcode) << "the generated file stays where it is";
    // Reshowing the settings keeps it so.
    dialog.updateValues();
    EXPECT_FALSE(ui->save_button->isEnabled());
    EXPECT_FALSE(ui->estimates_frame->isVisible());

    // A fresh Generate for the Cubicon brings Save and the estimates back. Save then writes a file
    // equal to the new output and different from the DeltaMaker one.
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
    // Still 1 from the earlier save: the reopened window's disabled Save opens no chooser.
    EXPECT_EQ(chooser_opened, 1u);
    QTest::mouseClick(again->generate_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reopened->isJobRunning(); }, 20000));
    EXPECT_TRUE(again->save_button->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->estimates_frame->isVisible(); }, 5000));
}

// Only another printer takes the result away: the printer already chosen, chosen again in the
// combo or the gallery, keeps Save and the estimates, also in the window opened again.
TEST_F(PrintDialogCuraTest, TheSamePrinterKeepsSaveAndEstimates) {
    using Kavro::Test::FakeSlicer;
    useShippedPrintersWithFakeSlicer();
    const Model root = previewBesideACube("same-printer");
    // Filled at the top of each case. The case lambdas capture it by reference, so they see the
    // titles of that round.
    std::vector<QString> titles;
    // Opens the gallery from the dialog and presses OK. A non-empty nozzle is first typed over the
    // gallery's nozzle field; keyClicks needs the field focused in an active window, and selectAll
    // makes the typed text replace the old value.
    const auto acceptGallery = [](PrintDialog& dialog, const QString& nozzle) {
        QTest::mouseClick(dialog.form()->select_printer_button, Qt::LeftButton);
        ASSERT_NE(dialog.printerSelectDialog(), nullptr);
        PrinterSelectDialogUI* gallery = dialog.printerSelectDialog()->form();
        if (!nozzle.isEmpty()) {
            QApplication::setActiveWindow(gallery->nozzle_edit->window());
            gallery->nozzle_edit->setFocus(Qt::MouseFocusReason);
            gallery->nozzle_edit->selectAll();
            QTest::keyClicks(gallery->nozzle_edit, nozzle);
        }
        QTest::mouseClick(gallery->ok_button, Qt::LeftButton);
    };
    const struct {
        const char* choice;
        std::function<void(PrintDialog&)> choose;
        // Whether Save and the estimates must survive the choice, both in the window and after it
        // is opened again.
        bool kept;
    } cases[] = {
        {"the same printer in the combo", [&](PrintDialog& d) { pickPrinter(d, titles[0]); }, true},
        {"the same printer twice",
         [&](PrintDialog& d) {
             pickPrinter(d, titles[0]);
             pickPrinter(d, titles[0]);
         },
         true},
        {"the same printer in the gallery", [&](PrintDialog& d) { acceptGallery(d, QString()); },
         true},
        {"the same printer while Generate runs",
         [&](PrintDialog& d) {
             // Holding the slicer puts the re-pick of the same printer in the middle of Generate;
             // the job must still end with the success message.
             FakeSlicer::Hold();
             QTest::mouseClick(d.form()->generate_button, Qt::LeftButton);
             ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
             pickPrinter(d, titles[0]);
             FakeSlicer::Release();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isJobRunning(); }, 20000));
             ASSERT_EQ(d.form()->status_bar->message(), "Generated. Click Save to export.");
         },
         true},
        {"another printer and back",
         [&](PrintDialog& d) {
             pickPrinter(d, titles[1]);
             pickPrinter(d, titles[0]);
         },
         false},
        {"the same printer with another nozzle in the gallery",
         [&](PrintDialog& d) { acceptGallery(d, "0.6"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // The saved printers as shipped (the gallery's OK saves what it shows).
        titles = saveShippedPrinters();
        {
            // The braces close the first dialog before the reopen check, and WaitForIdle lets that
            // dialog's work end first.
            auto page = openDialog(root);
            pickPrinter(*page, titles[0]);
            generate(*page);
            PrintDialogUI* ui = page->form();
            ASSERT_TRUE(ui->save_button->isEnabled());
            ASSERT_TRUE(QTest::qWaitFor([&] { return ui->estimates_frame->isVisible(); }, 5000));

            // Each case acts on a window that holds a fresh result for titles[0].
            c.choose(*page);
            QApplication::processEvents();
            EXPECT_EQ(ui->save_button->isEnabled(), c.kept);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return ui->estimates_frame->isVisible() == c.kept; }, 5000));
        }
        ThreadFunctions::WaitForIdle();
        auto reopened = openDialog(root);
        PrintDialogUI* again = reopened->form();
        QApplication::processEvents();
        EXPECT_EQ(again->save_button->isEnabled(), c.kept) << "the window opened again";
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return again->estimates_frame->isVisible() == c.kept; }, 5000));
    }
}

// The printer the window uses, deleted in the gallery: the window then shows and slices on a
// printer that exists (the one chosen in the gallery next, else the default), never on the
// deleted one, whichever way the gallery is left.
TEST_F(PrintDialogCuraTest, ADeletedPrinterLeavesNoGhost) {
    useShippedPrintersWithFakeSlicer();
    const Model root = previewBesideACube("deleted-printer");
    // The folder where saved printers live as .ini files named by title; it is used to see that
    // Same.ini is gone and stays gone.
    const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
    // Presses the printer's button in the gallery and waits until the title field shows that
    // printer, so the selection has taken effect.
    const auto clickPrinter = [](PrinterSelectDialog* gallery, const char* title) {
        Button* button = gallery->buttonFor(PrintProfileCatalog::FindPrinterIdByTitle(title));
        ASSERT_NE(button, nullptr) << title;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return gallery->form()->title_edit->getValue() == StringView(title); }, 5000));
    };
    const struct {
        const char* ending;
        std::function<void(PrinterSelectDialog*)> leave;
        // shown is the expected end of the combo text, and title is the expected engine printer
        // title. After Cancel or a plain OK, no printer is chosen in place of Same, so the title
        // is empty and the combo ends with Custom....
        QString shown;  // the end of the printer combo's text
        const char* title;
    } endings[] = {
        {"Cancel",
         [](PrinterSelectDialog* g) {
             QTest::mouseClick(g->form()->cancel_button, Qt::LeftButton);
         },
         "Custom...", ""},
        {"OK",
         [](PrinterSelectDialog* g) { QTest::mouseClick(g->form()->ok_button, Qt::LeftButton); },
         "Custom...", ""},
        {"another printer, then OK",
         [&](PrinterSelectDialog* g) {
             clickPrinter(g, "DeltaMaker 2");
             QTest::mouseClick(g->form()->ok_button, Qt::LeftButton);
         },
         "DeltaMaker 2", "DeltaMaker 2"},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        // "Same" and a printer listed after it, which takes its place in the list.
        for (const char* title : {"Same", "Zeta"}) {
            // Both printers are saved again in each round because the previous round deleted Same.
            // The width 0.333 serves as a marker, and the start G-code names the printer, so the
            // output shows which printer sliced it.
            PrinterProfile printer{String(title)};
            printer.machine_width = 0.333;
            printer.machine_depth = 0.24;
            printer.machine_height = 0.26;
            printer.machine_start_gcode = String("; ") + title + " START\n";
            ASSERT_TRUE(PrintProfileCatalog::SavePrinter(printer));
        }
        auto page = openDialog(root);
        PrintDialog& dialog = *page;
        PrintDialogUI* ui = dialog.form();
        QTest::mouseClick(ui->select_printer_button, Qt::LeftButton);
        PrinterSelectDialog* gallery = dialog.printerSelectDialog();
        ASSERT_NE(gallery, nullptr);
        // Same becomes the window's printer through the gallery, and a Generate confirms that its
        // start G-code is in the file.
        clickPrinter(gallery, "Same");
        QTest::mouseClick(gallery->form()->ok_button, Qt::LeftButton);
        ASSERT_EQ(dialog.engineSettings().printer.title, "Same");
        generate(dialog);
        ASSERT_NE(ReadText(dialog.outputFile().path().c_str()).find("; Same START"),
                  std::string::npos);

        // The same gallery object is opened again. Same is selected and deleted, and its file must
        // be gone at once, before the gallery is left.
        QTest::mouseClick(ui->select_printer_button, Qt::LeftButton);
        clickPrinter(gallery, "Same");
        QTest::mouseClick(gallery->form()->delete_button, Qt::LeftButton);
        ASSERT_FALSE(fs::exists(folder / "Same.ini"));
        e.leave(gallery);
        EXPECT_FALSE(gallery->isVisible());
        EXPECT_FALSE(fs::exists(folder / "Same.ini")) << "not saved again";

        QCustomComboBox* combo = ui->printer_profile_combo;
        // The combo must show a listed printer, not free text still naming Same.
        EXPECT_FALSE(combo->isFreeText()) << combo->currentText().toStdString();
        EXPECT_TRUE(combo->currentText().endsWith(e.shown)) << combo->currentText().toStdString();
        EXPECT_EQ(dialog.engineSettings().printer.title, e.title);
        EXPECT_NE(PrintSettings::recent_printer_profile.value(), "Same");
        // The settings stored on the model are read under a read lock inside an immediately called
        // lambda, so the lock ends when the copy is returned.
        const PrintSettings stored = [&] {
            auto lock = manager->lookup().readLock();
            return BeadlinePreview(root).engineSettings();
        }();
        EXPECT_EQ(stored.printer.title, e.title);
        // 0.333 was Same's width, so a stored printer with that width would be the deleted one.
        EXPECT_NE(stored.printer.machine_width, 0.333);
        generate(dialog);
        const std::string gcode = ReadText(dialog.outputFile().path().c_str());
        EXPECT_EQ(gcode.find("; Same START"), std::string::npos);
        // Zeta is checked as well because it follows Same in the list and could take its place.
        EXPECT_EQ(gcode.find("; Zeta START"), std::string::npos);
        // The window is destroyed and threads settled before the next ending saves the printers
        // again.
        page.reset();
        ThreadFunctions::WaitForIdle();
    }
}
