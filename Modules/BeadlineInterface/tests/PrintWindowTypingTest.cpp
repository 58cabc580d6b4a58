// Values the user types and then acts on with a click, while the field still has focus.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTabBar>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Beadline/GCodeLineReader.h"
#include "Beadline/PrintProfileCatalog.h"
#include "CalibrationConfigDialog.h"
#include "CalibrationConfigDialogUI.h"
#include "PrintDialogGenerateFixture.h"
#include "PrinterSelectDialog.h"
#include "PrinterSelectDialogUI.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;
using Test::FakeSlicer;

// The height of each layer of a G-code file: the first Z after each ";LAYER:" mark.
std::vector<double> LayerHeights(const std::string& text) {
    // Marks a layer on each line starting ";LAYER:", then takes the Z of the first G0 or G1 with a
    // Z and clears the mark. For ";LAYER:0", "G1 Z0.5", "G1 Z0.6", ";LAYER:1", "G0 Z1.0" the
    // result is {0.5, 1.0}.
    std::vector<double> heights;
    bool in_layer = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text.
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // rfind at position 0 is a prefix test.
        if (line.rfind(";LAYER:", 0) == 0) {
            in_layer = true;
            continue;
        }
        GCodeLine g;
        if (in_layer && ReadGCodeLine(line.data(), line.data() + line.size(), g) &&
            (g.is('G', 0) || g.is('G', 1)) && g.has('Z')) {
            heights.push_back(g.value('Z'));
            in_layer = false;
        }
    }
    return heights;
}

class PrintWindowTypingTest : public Test::GenerateFixture {
protected:
    void SetUp() override {
        GenerateFixture::SetUp();
        // Two calibration modes in this order. The apply tab's second entry is therefore Flow
        // Rate, which the Key_Down row relies on.
        FakeSlicer::Configure([](FakeSlicer::Controls& controls) {
            controls.calibrations = {CalibrationMode::e_temperature_tower,
                                     CalibrationMode::e_flow_rate};
        });
        PrintSettings settings;
        settings.printer.title = "Test Printer";
        // A 0.8 mm nozzle allows layers up to 0.6 mm.
        settings.printer.machine_nozzle_size = 0.0008;
        preview = addPreview(settings);
    }

    // Types into the field as the user does (replacing its text, no Return), then clicks the
    // button while the field still has the focus.
    static void typeThenClick(QCustomLineEdit* field, const QString& text, Button* button) {
        // The window is activated so focus takes effect, and selectAll makes the typed keys
        // replace the text. The asserts confirm the field still has focus, so only the click can
        // commit the value.
        QApplication::setActiveWindow(field->window());
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        ASSERT_TRUE(field->hasFocus());
        ASSERT_EQ(field->text(), text);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void waitForJob() {
        // Waits up to 10 s for the job, then for worker threads and queued events, so the output
        // file is complete.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog->isJobRunning(); }, 10000));
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
    }
    CalibrationConfigDialogUI* openCalibration() {
        click(dialog->form()->calibrate_button);
        return dialog->calibrationDialog()->form();
    }
    PrinterSelectDialogUI* openGallery() {
        click(dialog->form()->select_printer_button);
        return dialog->printerSelectDialog()->form();
    }
    std::vector<double> outputLayers() const {
        return LayerHeights(readBytes(dialog->outputFile().path().c_str()));
    }
    // Needs KAVRO_USER_SETTINGS set; lists every saved printer profile in its printer_profiles
    // folder.
    static std::vector<std::string> savedPrinterFiles() {
        std::vector<std::string> texts;
        const fs::path folder = fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles";
        for (const auto& entry : fs::directory_iterator(folder)) {
            texts.push_back(readBytes(entry.path()));
        }
        return texts;
    }

    Model preview;
    std::unique_ptr<PrintDialog> dialog;
};

TEST_F(PrintWindowTypingTest, ActionsUseTheValueTypedLast) {
    struct Row {
        const char* action;
        // Opens what the action needs; gives the field to type into and the button.
        std::function<std::pair<QCustomLineEdit*, Button*>()> open;
        const char* typed;
        std::function<void()> check;
    };
    std::optional<CalibrationParams> requested;
    const Row rows[] = {
        {"Generate",
         [&] {
             // A 0.5 mm layer height gives a first layer at Z 0.5 and a second at 1.0.
             return std::pair{dialog->form()->layer_height_edit, dialog->form()->generate_button};
         },
         "0.5",
         [&] {
             waitForJob();
             const std::vector<double> layers = outputLayers();
             ASSERT_GE(layers.size(), 2u);
             EXPECT_NEAR(layers[0], 0.5, 1e-9);
             EXPECT_NEAR(layers[1], 1.0, 1e-9);
         }},
        {"Calibrate",
         [&] {
             return std::pair{dialog->form()->layer_height_edit, dialog->form()->calibrate_button};
         },
         "0.5",
         [&] {
             ASSERT_NE(dialog->calibrationDialog(), nullptr);
             // 0.5 mm is stored as 0.0005 m before the calibration dialog opens.
             EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.0005);
             // The calibration print is sliced with it too.
             click(dialog->calibrationDialog()->form()->generate_button);
             waitForJob();
             const std::vector<double> layers = outputLayers();
             ASSERT_GE(layers.size(), 2u);
             EXPECT_NEAR(layers[1] - layers[0], 0.5, 1e-9);
         }},
        {"Generate Calibration G-code",
         [&] {
             CalibrationConfigDialogUI* ui = openCalibration();
             QObject::connect(dialog->calibrationDialog(),
                              &CalibrationConfigDialog::generateRequestedSignal,
                              [&](const CalibrationParams& params) { requested = params; });
             // Temperature Tower, 200 to 240 in steps of 5.
             return std::pair{ui->end_edit, ui->generate_button};
         },
         "230",
         [&] {
             ASSERT_TRUE(requested);
             EXPECT_EQ(requested->mode, CalibrationMode::e_temperature_tower);
             // The start stays at its default of 200 and only the typed end changes.
             EXPECT_EQ(requested->start, 200.0);
             EXPECT_EQ(requested->end, 230.0);
             waitForJob();
         }},
        {"Apply Result to Profile",
         [&] {
             CalibrationConfigDialogUI* ui = openCalibration();
             QTabBar* bar = ui->tabs->tabBar();
             // Tab 1 is the tab holding the measured value and Apply.
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
             return std::pair{ui->measured_value_edit, ui->apply_button};
         },
         "215",
         [&] {
             EXPECT_EQ(dialog->form()->status_bar->message(),
                       "Saved Print Temperature = 215 to the active profile.");
             EXPECT_EQ(stored(preview).print.material_print_temperature, 215.0);
             EXPECT_EQ(dialog->form()->filament_print_temp_edit->text(), "215");
         }},
        {"Apply Result to Profile",
         [&] {
             CalibrationConfigDialogUI* ui = openCalibration();
             QTabBar* bar = ui->tabs->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
             // The user picks Flow Rate, the second mode, in the apply tab.
             ui->apply_mode_combo->setFocus();
             QTest::keyClick(ui->apply_mode_combo, Qt::Key_Down);
             EXPECT_EQ(ui->apply_mode_combo->currentText(), "Flow Rate");
             return std::pair{ui->measured_value_edit, ui->apply_button};
         },
         "0.98",
         [&] {
             EXPECT_EQ(dialog->form()->status_bar->message(),
                       "Saved Flow Ratio = 0.98 to the active profile.");
             EXPECT_EQ(stored(preview).print.flow_ratio, 0.98);
         }},
        {"Save Profile",
         [&] {
             // The original is saved first, so the typed title must produce a second file beside
             // it.
             PrinterProfile original = dialog->engineSettings().printer;
             EXPECT_TRUE(PrintProfileCatalog::SavePrinter(original));
             PrinterSelectDialogUI* ui = openGallery();
             return std::pair{ui->title_edit, ui->save_button};
         },
         "My Copy",
         [&] {
             const std::vector<std::string> files = savedPrinterFiles();
             ASSERT_EQ(files.size(), 2u) << "a copy next to the original";
             // Directory order is not fixed, so the copy's file is found by its text.
             const bool copy_first = files[0].find("My Copy") != std::string::npos;
             EXPECT_NE(files[copy_first ? 0 : 1].find("My Copy"), std::string::npos);
             EXPECT_NE(files[copy_first ? 1 : 0].find("Test Printer"), std::string::npos);
         }},
        {"OK",
         [&] {
             PrinterSelectDialogUI* ui = openGallery();
             return std::pair{ui->nozzle_edit, ui->ok_button};
         },
         "0.6",
         [&] {
             // 0.6 mm reaches both the open dialog and the stored settings as 0.0006 m.
             EXPECT_DOUBLE_EQ(dialog->engineSettings().printer.machine_nozzle_size, 0.0006);
             EXPECT_DOUBLE_EQ(stored(preview).printer.machine_nozzle_size, 0.0006);
         }},
    };
    // Before each row the settings are restored to this snapshot, saved profiles and the catalog
    // are cleared, and a new dialog is opened, so rows do not affect each other.
    const PrintSettings initial = stored(preview);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        {
            auto lock = manager->lookup().writeLock();
            PreviewAccess::SetEngineSettings(preview, initial);
        }
        fs::remove_all(fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "printer_profiles");
        PrintProfileCatalog::ResetState();
        requested.reset();
        dialog = openDialog(preview);
        const auto [field, button] = row.open();
        typeThenClick(field, QString::fromUtf8(row.typed), button);
        row.check();
        dialog.reset();
    }
}

TEST_F(PrintWindowTypingTest, ARefusedValueIsTakenBackBeforeTheAction) {
    dialog = openDialog(preview);
    QCustomLineEdit* layer = dialog->form()->layer_height_edit;
    const QString shown = layer->text();
    const double before = stored(preview).print.layer_height;
    // Above the 0.6 mm the nozzle allows: refused, as on Return.
    QApplication::setActiveWindow(dialog.get());
    layer->setFocus(Qt::MouseFocusReason);
    layer->selectAll();
    QTest::keyClicks(layer, "0.9");
    // 0.9 mm is above the 0.6 mm the nozzle allows, so the field is marked while typing.
    ASSERT_TRUE(layer->isMarkedInvalid());
    QTest::mouseClick(dialog->form()->generate_button, Qt::LeftButton);
    // Before generating, the refused text is taken back and the mark cleared. Generation then runs
    // with the old value and succeeds.
    EXPECT_EQ(layer->text(), shown);
    EXPECT_FALSE(layer->isMarkedInvalid());
    waitForJob();
    EXPECT_EQ(stored(preview).print.layer_height, before);
    EXPECT_EQ(dialog->form()->status_bar->message(), "Generated. Click Save to export.");
}

TEST_F(PrintWindowTypingTest, ClosingTheWindowDropsAnUnfinishedEdit) {
    // With the settings tabs in the dialog, and popped out into their own window.
    for (const bool popped_out : {false, true}) {
        SCOPED_TRACE(popped_out ? "popped out" : "docked");
        if (popped_out) {
            // Mode 2 makes the edit profile button pop the settings tabs out into their own
            // window.
            WidgetOptions::widget_mode.set(2);
        }
        dialog = openDialog(preview);
        if (popped_out) {
            click(dialog->form()->edit_profile_button);
            ASSERT_TRUE(dialog->form()->settings_tabs->isWindow());
        }
        const double before = stored(preview).print.layer_height;
        QCustomLineEdit* layer = dialog->form()->layer_height_edit;
        QApplication::setActiveWindow(layer->window());
        layer->setFocus(Qt::MouseFocusReason);
        layer->selectAll();
        QTest::keyClicks(layer, "0.3");
        ASSERT_TRUE(layer->hasUserFocus());
        // Destroying the dialog while the field still has focus must not commit the typed 0.3.
        dialog.reset();
        EXPECT_EQ(stored(preview).print.layer_height, before);
        // Reset after each pass so the popped-out mode does not leak into the docked pass or other
        // tests.
        WidgetOptions::widget_mode.reset();
    }
}

}  // namespace
}  // namespace Kavro
