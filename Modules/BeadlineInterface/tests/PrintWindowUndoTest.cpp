// The "3D Print" window in the main window while its printer leaves the scene and comes back.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintSettings.h"
#include "Beadline/SlicerBackendFactory.h"
#include "BeadlineInterfaceModule.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "OwnSettingsFolder.h"
#include "Panelkit/Button.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/RibbonGroup.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ThreadFunctions.h"
#include "PrintDialog.h"
#include "PrintDialogFixture.h"
#include "PrintDialogUI.h"
#include "PrintPreviewLogic.h"
#include "PrintRibbonGroup.h"
#include "PrintSceneFixtures.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/FakeSlicer.h"

namespace Kavro {
namespace {

using Test::FakeSlicer;
using Test::PumpUntil;

// The main window with the print module's buttons, a box to print, the fake slicer.
class PrintWindowUndoTest : public testing::Test {
protected:
    // Declared first: the folder outlives everything the test makes.
    Kavro::Test::OwnSettingsFolder own_settings;

    // The fake slicer is registered as the only slicer backend, and animation scale is set to 0. A
    // recent printer profile is set as well, so "3D Print" opens the print window directly instead
    // of a gallery first.
    void SetUp() override {
        SlicerBackendFactory::clear();
        FakeSlicer::Reset();
        SlicerBackendFactory::registerBackend(new FakeSlicer);
        SolidMerge::AddAvailableBooleanEngine(&engine);
        WidgetOptions::animation_scale.set(0.0);
        // A printer was chosen before: the print window opens no gallery on its own.
        PrintSettings::recent_printer_profile.set(String("Test Printer"));
        // The window manager is set on the model manager before the main window is built from
        // both.
        models.setWindowManager(&windows);
        window = std::make_unique<MainWindow>(&models, &windows);
        // The print module's UI is set up after the main window exists; homeButton later finds its
        // "3D Print" button in the window's general home group.
        BeadlineInterfaceSetupUIForKavro(&models, &windows);
        window->show();
        QApplication::setActiveWindow(window.get());
        // The box is added only once the window is shown and active, so the scene tree and the
        // print window have something to print.
        Kavro::Test::AddBox(models.lookup(), Vector3d(0.05, 0.05, 0), Vector3d(0.07, 0.07, 0.02),
                            "cube");
    }
    // The fake slicer is released before anything is destroyed, so a job still held by a test can
    // finish. Worker threads are then awaited and their queued events delivered while the window
    // still exists. The discard question always answers yes, so closing a changed scene does not
    // stop on a question.
    void TearDown() override {
        FakeSlicer::Release();
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
        window->setDiscardQuestion([] { return true; });
        window.reset();
        // Undoes what SetUp and the module set up, roughly in reverse order, and resets every
        // option a test may have changed, including dock_design_editors, which only the docked
        // case sets.
        PrintPreviewLogic::SetEnabled(false, nullptr);
        BeadlineInterfaceOnKavroExit();
        SolidMerge::RemoveAvailableBooleanEngine(&engine);
        SlicerBackendFactory::clear();
        FakeSlicer::Reset();
        WidgetOptions::animation_scale.reset();
        WindowOptions::dock_design_editors.reset();
        PrintSettings::recent_printer_profile.reset();
    }

    // Takes the first home-group button whose text matches. On no match it records a non-fatal
    // failure and returns null, so the test goes on and reports the missing button.
    Button* homeButton(const QString& text) const {
        for (Button* button : window->ribbon()->generalHomeGroup()->buttons()) {
            if (button->text() == text) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // "3D Print" as the user presses it (its left part; the right part opens its menu).
    void press3DPrint() {
        Button* button = homeButton("3D Print");
        // Clicks 8 pixels from the left edge at half height, which hits the button's left part
        // rather than its menu part.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        // Waits until a visible properties dialog holds a PrintDialog editor.
        PumpUntil([&] { return page() != nullptr; });
    }
    // The page of the open print window, or null.
    PrintDialog* page() const {
        // The print window counts as open only while the properties dialog exists, is visible and
        // has a PrintDialog among its editors; a hidden dialog gives null.
        DesignObjectDialog* dialog = models.propertiesDialog();
        if (!dialog || !dialog->isVisible()) {
            return nullptr;
        }
        for (Editor* editor : dialog->editors()) {
            if (auto* print = qobject_cast<PrintDialog*>(editor)) {
                return print;
            }
        }
        return nullptr;
    }
    void keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The main window is made active before each key, so the shortcut reaches it even after a
        // print window or menu took activation.
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), key, modifiers);
    }
    void click(const QString& home_button) {
        QTest::mouseClick(homeButton(home_button), Qt::LeftButton);
    }
    bool inTree(const UUID& id) const { return window->sceneTree()->itemFor(id) != nullptr; }
    // Opens the model's properties as the scene tree does on a double click (docked).
    void doubleClickInTree(const UUID& id) {
        // The model may reach the scene tree only after some events, so the wait comes first; the
        // assert then stops here if it never came.
        PumpUntil([&] { return inTree(id); });
        QTreeWidget* tree = window->sceneTree()->tree();
        QTreeWidgetItem* item = window->sceneTree()->itemFor(id);
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        // A single click selects the item before the double click, as a user's click sequence
        // does.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        PumpUntil([&] { return page() != nullptr; });
    }
    // "New 3D Printer..." in the menu of "3D Print" (its right part).
    void newPrinterFromTheMenu() {
        Button* button = homeButton("3D Print");
        // The menu is worked from a zero-delay timer queued before the click, because the click
        // below may not return while the menu is open. The timer waits for the menu to show, then
        // clicks the action by its geometry.
        QTimer::singleShot(0, button, [button] {
            QMenu* menu = button->menu();
            PumpUntil([menu] { return menu->isVisible(); });
            for (QAction* action : menu->actions()) {
                if (action->text() == "New 3D Printer...") {
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
                }
            }
        });
        // Four pixels inside the right edge hits the button's menu part.
        QTest::mouseClick(button, Qt::LeftButton, {},
                          QPoint(button->width() - 4, button->height() / 2));
        PumpUntil([&] { return page() != nullptr; });
    }
    // Generate in the open print window, to its end.
    void generate() {
        PrintDialog* print = page();
        ASSERT_NE(print, nullptr);
        // Clicks Generate, then allows up to 10 s for the job to end. The status text and an
        // enabled Save button show the job succeeded and did not merely stop.
        QTest::mouseClick(print->form()->generate_button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !print->isJobRunning(); }, 10000));
        ASSERT_EQ(print->form()->status_bar->message(), "Generated. Click Save to export.");
        ASSERT_TRUE(print->form()->save_button->isEnabled());
    }
    double estimatedSeconds(const UUID& id) {
        // The model is read under the lookup's read lock. An invalid model gives NaN, and NaN
        // compares unequal to everything, so an EXPECT_NE against it also passes when the printer
        // is gone.
        auto lock = models.lookup().readLock();
        const Model model = models.lookup().model(id, true);
        return model.valid() ? BeadlinePreview(model).estimatedPrintTimeSeconds() : std::nan("");
    }

    Kavro::Test::EchoEngine engine;
    QTModelManager models;
    QTWindowManager windows;
    std::unique_ptr<MainWindow> window;
};

// When its printer leaves the scene, the print window closes, docked or not, and a generation
// still running stops and leaves the printer as it was; back again, "3D Print" opens the window
// as usual and Generate gives G-code. Another printer leaving keeps the window.
TEST_F(PrintWindowUndoTest, APrinterLeavingTheSceneClosesItsWindow) {
    press3DPrint();
    // With only the box in the scene, the first press of "3D Print" creates exactly one printer,
    // and every case below works on it.
    const Buffer<Model> printers = PrintRibbonGroup::FindExistingPrinters(&models);
    ASSERT_EQ(printers.size(), 1u);
    const UUID printer = printers[0].id();

    const auto popup = [&] { press3DPrint(); };
    // Each case gives three steps: how the print window opens, how the printer leaves the scene,
    // and how it comes back.
    const struct {
        const char* how;
        std::function<void()> open;
        std::function<void()> leave;
        std::function<void()> back;
    } cases[] = {
        {"Ctrl+Z, Ctrl+Y", popup, [&] { keys(Qt::Key_Z, Qt::ControlModifier); },
         [&] { keys(Qt::Key_Y, Qt::ControlModifier); }},
        {"Ctrl+Z twice, Ctrl+Shift+Z twice", popup,
         [&] {
             keys(Qt::Key_Z, Qt::ControlModifier);
             keys(Qt::Key_Z, Qt::ControlModifier);
         },
         [&] {
             keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
             keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"Undo and Redo on the ribbon", popup, [&] { click("Undo"); }, [&] { click("Redo"); }},
        {"docked, Ctrl+Z, Ctrl+Y",
         [&] {
             // The user's choice "Dock Design Editors".
             WindowOptions::dock_design_editors.set(true);
             // Closing the window the first press opened must delete it (the QPointer turns null)
             // before the docked one can open in its place.
             QPointer<DesignObjectDialog> window_of_its_own = models.propertiesDialog();
             window_of_its_own->close();
             PumpUntil([&] { return window_of_its_own.isNull(); });
             doubleClickInTree(printer);
             ASSERT_NE(page(), nullptr);
             // Docked means the properties dialog is no longer a top-level window of its own.
             ASSERT_FALSE(models.propertiesDialog()->isWindow());
         },
         [&] { keys(Qt::Key_Z, Qt::ControlModifier); },
         [&] { keys(Qt::Key_Y, Qt::ControlModifier); }},
        {"Ctrl+Z while Generate runs, Ctrl+Y", popup,
         [&] {
             // 4321 s marks this generation's result. If the stopped job still wrote to the
             // printer, estimatedSeconds would read 4321 after the release.
             FakeSlicer::Configure(
                 [](FakeSlicer::Controls& controls) { controls.print_time_seconds = 4321.0; });
             // Hold makes the fake slicer stop mid-job. WaitUntilHeld makes sure the job is really
             // running when Ctrl+Z takes the printer away.
             FakeSlicer::Hold();
             QTest::mouseClick(page()->form()->generate_button, Qt::LeftButton);
             ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
             keys(Qt::Key_Z, Qt::ControlModifier);
         },
         [&] {
             // The held job is released only after the printer left, then the test waits for the
             // worker threads and delivers their events, so any late write would already have
             // happened.
             FakeSlicer::Release();
             ThreadFunctions::WaitForIdle();
             QApplication::processEvents();
             EXPECT_NE(estimatedSeconds(printer), 4321.0) << "nothing written to the printer";
             // Reset drops the 4321 s setting before the later generations.
             FakeSlicer::Reset();
             keys(Qt::Key_Y, Qt::ControlModifier);
         }},
    };
    // The cases run one after another on the same printer. Each ends with the printer back and its
    // G-code generated, which is the state the next case opens from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        ASSERT_NE(page(), nullptr);
        ASSERT_EQ(page()->target()->id(), printer);
        generate();
        // A guarded pointer turns null once the dialog is deleted, which is how "closed" is
        // detected below.
        QPointer<DesignObjectDialog> print_window = models.propertiesDialog();

        c.leave();
        // The checks after this wait repeat both conditions, so a failure says which one did not
        // hold.
        PumpUntil([&] { return !inTree(printer) && print_window.isNull(); });
        EXPECT_FALSE(inTree(printer)) << "the printer left the scene tree";
        EXPECT_TRUE(print_window.isNull()) << "its print window closed";
        // A window left open is closed by hand, so the next step starts without one.
        if (print_window) {
            print_window->close();
            PumpUntil([&] { return print_window.isNull(); });
        }

        c.back();
        PumpUntil([&] { return inTree(printer); });
        ASSERT_TRUE(inTree(printer));
        EXPECT_EQ(page(), nullptr) << "back in the scene, the window is not open by itself";
        press3DPrint();
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(page()->target()->id(), printer);
        generate();
    }

    // Another printer leaving keeps the window of this one.
    newPrinterFromTheMenu();
    ASSERT_EQ(PrintRibbonGroup::FindExistingPrinters(&models).size(), 2u);
    const UUID other = page()->target()->id();
    ASSERT_NE(other, printer);
    // The home button opens the first printer's window again, not the new one's, as the assert
    // shows.
    press3DPrint();
    ASSERT_EQ(page()->target()->id(), printer);
    QPointer<DesignObjectDialog> print_window = models.propertiesDialog();
    // Ctrl+Z takes away the newly created printer, not the one whose window is open.
    keys(Qt::Key_Z, Qt::ControlModifier);
    PumpUntil([&] { return !inTree(other); });
    ASSERT_FALSE(inTree(other));
    // One more pass of events lets a close that was posted after the tree update take effect
    // before the window is checked.
    QApplication::processEvents();
    EXPECT_FALSE(print_window.isNull());
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->target()->id(), printer);
    generate();
}

}  // namespace
}  // namespace Kavro
