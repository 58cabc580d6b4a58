/*
 * Google Tests on a print dialog's lifetime, built on a model-manager fixture whose addPreview and
 * openDialog make a preview model and a dialog aimed at it. The tests cover where the output
 * G-code file goes and how it is named, use without a manager or with a model of another type, the
 * save chooser, tabs detached in widget mode 2, the status bar's log link, and child windows that
 * die with a docked dialog. Checks go through the widgets of dialog->form().
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <cstdio>
#include <memory>

#include "CalibrationConfigDialog.h"
#include "Panelkit/Button.h"
#include "Panelkit/FileChooserDialog.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Plintor/FileResource.h"
#include "PrintDialogFixture.h"
#include "PrinterSelectDialog.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

// Expected name is stem + "_" + preview id + ".gcode" in the program temp folder; e.g. "Benchy
// v2.stl" gives "Benchy_v2_stl_<id>.gcode".
TEST_F(PrintDialogFixture, OutputFilesAreNamedSafely) {
    PrintDialog first(manager.get());
    PrintDialog second(manager.get());
    EXPECT_NE(first.outputFile().path(), second.outputFile().path())
        << "each dialog has its own file before a target is set";

    // "../x" becomes "___x": one underscore for each of '.', '.', '/'. Each non-ASCII letter of
    // "Ünïcode" is two UTF-8 bytes, so it gives two underscores. An empty name falls back to
    // "print".
    const struct {
        const char* model_name;
        const char* stem;
    } cases[] = {
        {"../x", "___x"},         {"a/b", "a_b"}, {"", "print"}, {"Benchy v2.stl", "Benchy_v2_stl"},
        {"Ünïcode", "__n__code"},
    };
    std::vector<String> seen;
    for (const auto& c : cases) {
        const Model preview = addPreview(PrintSettings(), c.model_name);
        auto dialog = openDialog(preview);
        const File& out = dialog->outputFile();
        // Plain string concatenation, so the temp path is expected to end with its separator.
        EXPECT_EQ(out.path(), FileResource::ProgramTempPath().path() + out.name())
            << c.model_name << ": in the temporary folder";
        const String expected = String(c.stem) + "_" + preview.id().toString() + String(".gcode");
        EXPECT_EQ(out.name(), expected) << c.model_name;
        seen.push_back(out.path());
    }
    // Two previews named alike write different files; a long name is cut to 64 bytes.
    const Model one = addPreview(PrintSettings(), "Same");
    // Same name but different ids, so the id suffix keeps the two files apart.
    const Model two = addPreview(PrintSettings(), "Same");
    EXPECT_NE(openDialog(one)->outputFile().path(), openDialog(two)->outputFile().path());
    // 300 'x' are cut to 64 before the id suffix is added.
    const Model long_name = addPreview(PrintSettings(), String(300, 'x'));
    EXPECT_EQ(openDialog(long_name)->outputFile().name(),
              String(64, 'x') + "_" + long_name.id().toString() + ".gcode");
}

TEST_F(PrintDialogFixture, WorksWithoutModelManagerOrPreview) {
    // No manager, and a target made from a fresh UUID, so there is no preview to read or store.
    PrintDialog dialog(nullptr);
    dialog.setTarget(QTDesignObject::Create(nullptr, UUID::CreateUUID()));
    typeAndReturn(dialog.form()->layer_height_edit, "0.3");
    // The typed 0.3 is stored as 0.0003, i.e. divided by 1000.
    EXPECT_DOUBLE_EQ(dialog.engineSettings().print.layer_height, 0.0003);

    // A model of another type: defaults, nothing stored on it.
    Model other = Model::CreateRoot("mesh");
    {
        // The write lock covers only the addModel call; the scope drops it before openDialog.
        auto lock = manager->lookup().writeLock();
        manager->lookup().addModel(other);
    }
    auto page = openDialog(other);
    typeAndReturn(page->form()->layer_height_edit, "0.3");
    // The read lock guards the metadata check on the shared lookup.
    auto lock = manager->lookup().readLock();
    EXPECT_FALSE(other.hasMetaData("print_engine_settings"));
}

TEST_F(PrintDialogFixture, SaveMakesASaveChooser) {
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    // The chooser is made lazily, on the first Save click.
    EXPECT_EQ(dialog->fileChooser(), nullptr);
    {
        // A generated file to save.
        std::FILE* out = std::fopen(dialog->outputFile().path().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fclose(out);
    }
    // QAbstractButton::click() does nothing on a disabled button, so it is enabled by hand.
    dialog->form()->save_button->setEnabled(true);
    dialog->form()->save_button->click();
    ASSERT_NE(dialog->fileChooser(), nullptr);
    EXPECT_EQ(dialog->fileChooser()->mode(), FileChooserDialog::e_save);
    // Parented to the dialog, so it is destroyed with it.
    EXPECT_EQ(dialog->fileChooser()->parent(), dialog.get());
}

TEST_F(PrintDialogFixture, WidgetModeTwoDetachesTheTabsAndTheDialogTakesThemAlong) {
    QWidget main_window;
    WidgetOptions::new_window_parent = &main_window;
    WidgetOptions::widget_mode.set(2);
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    // A QPointer goes null when the tabs are deleted, which the end of the test checks.
    QPointer<QCustomTabWidget> tabs = ui->settings_tabs;
    EXPECT_EQ(tabs->parentWidget(), &main_window);
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_FALSE(ui->edit_profile_button->isHidden());
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);

    // Back to docked and out again.
    WidgetOptions::widget_mode.set(0);
    // Docking puts the tabs back in the dialog at layout index 1 and hides the edit button.
    EXPECT_EQ(tabs->parentWidget(), dialog.get());
    EXPECT_EQ(ui->main_layout->indexOf(tabs), 1);
    EXPECT_TRUE(ui->edit_profile_button->isHidden());
    WidgetOptions::widget_mode.set(2);
    // In mode 2 the edit button shows the detached tabs.
    ui->edit_profile_button->click();
    EXPECT_TRUE(tabs->isVisible()) << "shown as a window of its own";

    dialog.reset();
    // The tabs' parent is main_window, yet they must die with the dialog.
    EXPECT_TRUE(tabs.isNull()) << "detached tabs go with the dialog";
    WidgetOptions::widget_mode.set(1);  // no listener of the gone dialog may run
    WidgetOptions::widget_mode.set(2);
    // main_window lives on the stack, so the global must not keep pointing at it after the test.
    WidgetOptions::new_window_parent = nullptr;
}

TEST_F(PrintDialogFixture, StatusBarLeavesThePrinterLogWithTheDialog) {
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    const LogPtr printer = manager->lookup().getLog("Printer");
    ASSERT_TRUE(dialog->form()->status_bar->attachToLog(printer));
    // attachToLog registers exactly one receiver on the "Printer" sink, and destroying the dialog
    // removes it.
    EXPECT_EQ(manager->lookup().logManager().getLogSink("Printer")->receiverCount(), 1u);
    dialog.reset();
    EXPECT_EQ(manager->lookup().logManager().getLogSink("Printer")->receiverCount(), 0u);
    // A message sent after the dialog is gone, with events processed so any queued delivery runs
    // and must not reach the destroyed status bar.
    printer.addMessage(StringView("Slicing Model..."), LogLevel::Info);
    QApplication::processEvents();
}

TEST_F(PrintDialogFixture, ItsGalleryAndCalibrationWindowsGoWithADockedDialog) {
    const Model preview = addPreview(PrintSettings());
    // Docked: the print dialog is part of another window.
    auto main_window = std::make_unique<QWidget>();
    // Owned by main_window, and deleted by hand before main_window's unique_ptr releases it.
    auto* docked = new PrintDialog(manager.get(), main_window.get());
    docked->setTarget(QTDesignObject::Create(manager.get(), preview.id()));
    main_window->show();
    QApplication::setActiveWindow(main_window.get());
    QTest::mouseClick(docked->form()->select_printer_button, Qt::LeftButton);
    QTest::mouseClick(docked->form()->calibrate_button, Qt::LeftButton);
    QPointer<QWidget> gallery = docked->printerSelectDialog();
    QPointer<QWidget> calibration = docked->calibrationDialog();
    for (QWidget* window : {gallery.data(), calibration.data()}) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->parentWidget(), docked) << "a Qt child of the print dialog";
    }
    // Deleting the dialog must also delete the gallery and calibration windows, even though they
    // are top-level windows.
    delete docked;
    EXPECT_TRUE(gallery.isNull());
    EXPECT_TRUE(calibration.isNull());
}

}  // namespace
}  // namespace Kavro
