/*
 * Tests the asynchronous flow of FileChooserDialog. An answer hook can stand in for the file
 * window. The real window opens without blocking and is non-native. Deleting the parent destroys
 * an open window. The fixture clears the hook before and after each test, so a hook never leaks
 * into the next one.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QSignalSpy>
#include <QTest>

#include "Panelkit/FileChooserDialog.h"

namespace Kavro {
namespace {

class FileChooserDialogTest : public testing::Test {
protected:
    void SetUp() override { FileChooserDialog::SetAnswerHook(nullptr); }
    void TearDown() override { FileChooserDialog::SetAnswerHook(nullptr); }

    // A one-entry format list, which feeds the window's name filter and default suffix.
    static Buffer<FileFormat> GCodeFormats() {
        Buffer<FileFormat> formats;
        formats.push_back(FileFormat(TR("G-Code File (Sliced)"), ".gcode", false, true));
        return formats;
    }
};

TEST_F(FileChooserDialogTest, TheAnswerHookStandsInForTheWindow) {
    QWidget parent;
    FileChooserDialog chooser(FileChooserDialog::e_save, &parent);
    chooser.setOptions(GCodeFormats(), true);
    chooser.setCurrentFileName("Print.gcode");
    // Starts at 0xFF so the check below sees the mode the hook recorded.
    u8 seen_mode = 0xFF;
    String seen_name;
    FileChooserDialog::SetAnswerHook([&](const FileChooserDialog& asked) {
        seen_mode = asked.mode();
        seen_name = asked.currentFileName();
        Buffer<String> answer;
        answer.push_back(String("/tmp/out/model.gcode"));
        return answer;
    });
    QSignalSpy chosen(&chooser, &FileChooserDialog::onFileChosenSignal);
    // With a hook, no window is created, and the signal arrives only once events are processed.
    chooser.autoShowDialog();
    EXPECT_EQ(chosen.count(), 0) << "delivered after autoShowDialog returns";
    EXPECT_EQ(chooser.window(), nullptr);
    // QTRY_COMPARE runs the event loop until the queued answer arrives or it times out.
    QTRY_COMPARE(chosen.count(), 1);
    EXPECT_EQ(seen_mode, FileChooserDialog::e_save);
    EXPECT_EQ(seen_name, "Print.gcode");
    ASSERT_EQ(chooser.getSelected().size(), 1u);
    EXPECT_EQ(chooser.getSelected()[0].path(), "/tmp/out/model.gcode");

    // Cancelled: an empty selection.
    FileChooserDialog::SetAnswerHook([](const FileChooserDialog&) { return Buffer<String>(); });
    chooser.autoShowDialog();
    QTRY_COMPARE(chosen.count(), 2);
    EXPECT_TRUE(chooser.getSelected().empty());
}

TEST_F(FileChooserDialogTest, TheRealWindowNeverBlocks) {
    QWidget parent;
    parent.show();
    FileChooserDialog chooser(FileChooserDialog::e_save, &parent);
    chooser.setOptions(GCodeFormats(), true);
    chooser.setCurrentFileName("Print.gcode");
    QSignalSpy chosen(&chooser, &FileChooserDialog::onFileChosenSignal);
    chooser.autoShowDialog();  // returns at once
    QFileDialog* window = chooser.window();
    ASSERT_NE(window, nullptr);
    // Expected settings: non-native, save mode, a filter built from the format's name and
    // extension, and a suffix without the dot.
    EXPECT_TRUE(window->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(window->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(window->nameFilters(), QStringList{"G-Code File (Sliced) (*.gcode)"});
    EXPECT_EQ(window->defaultSuffix(), "gcode");
    EXPECT_TRUE(window->isVisible());
    // Rejecting the window still emits the signal, with an empty selection.
    window->reject();
    QTRY_COMPARE(chosen.count(), 1);
    EXPECT_TRUE(chooser.getSelected().empty()) << "closing without a choice cancels";
}

TEST_F(FileChooserDialogTest, DestroyedWhileItsWindowIsOpen) {
    auto* parent = new QWidget;
    auto* chooser = new FileChooserDialog(FileChooserDialog::e_save, parent);
    chooser->autoShowDialog();
    QPointer<QFileDialog> window = chooser->window();
    ASSERT_FALSE(window.isNull());
    // Deleting the parent must also destroy the open window, which the QPointer shows by turning
    // null.
    delete parent;
    EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace Kavro
