/*
 * Drives the real main window through its placement editor. SetUp builds the window with the
 * module's settings and UI, writes a cube STL, opens it and pumps events until the open callback
 * reports one scene. openProperties then docks the cube's properties by clicking in the scene
 * tree. One test types a new x position and undoes it. The other checks that the window, with the
 * editor docked, fits 1016 x 700. TearDown resets the process-wide state that SetUp and the window
 * left behind.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/DynamicScaleBarLogic.h"
#include "Kavro/ImageModelLogic.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Kavro/StationEditor.h"
#include "KavroOrlix/KavroOrlixModule.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

using Test::PumpUntil;

// The main window as the program builds it: the application module's settings and user
// interface, with a 20 mm cube opened from an STL file.
class PlacementWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Registered before the window is built, so that openFiles below can read the STL file.
        IOFactory::EnableFactory(ModelFactory::DefaultFactory());
        KavroOrlixRegisterUserSettingsForKavro();
        models.setWindowManager(&windows);
        window = std::make_unique<MainWindow>(&models, &windows);
        KavroOrlixSetupUIForKavro(&models, &windows);
        window->show();
        QApplication::setActiveWindow(window.get());

        const fs::path dir = Kavro::Test::MakeTempDir("placement");
        // The arguments give a 20 mm cube whose x spans 10 to 30 mm, so its centre lies at 20 mm.
        Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 10);
        bool opened = false;
        Buffer<UUID> scenes;
        window->openFiles({Kavro::Test::Path(dir / "cube.stl")}, [&](u32, Buffer<UUID> ids) {
            scenes = ids;
            opened = true;
        });
        // openFiles reports through its callback, so events are pumped until it has run; the scene
        // list is read only after that.
        PumpUntil([&] { return opened; });
        ASSERT_EQ(scenes.size(), 1u);
        // The lookup is read-locked while the scene's first child is fetched as the cube.
        auto lock = models.lookup().readLock();
        cube = models.lookup().model(scenes[0]).child(0);
        ASSERT_TRUE(cube.valid());
    }
    void TearDown() override {
        // Tests leave unsaved edits, and answering the discard question with yes lets the window
        // close without waiting on a prompt.
        window->setDiscardQuestion([] { return true; });
        window.reset();
        // These are process-wide registrations, cleared so that the next test's SetUp starts from
        // nothing.
        DesignObjectDialogFactory::DefaultInstance().clearSetupCallbacks();
        ImageModelLogic::SetEnabled(false, nullptr);
        DynamicScaleBarLogic::SetEnabled(false, nullptr);
        WindowOptions::dock_layout.reset();
    }

    // Opens the cube's properties as a user does: a double click on it in the scene tree.
    QDockWidget* openProperties() {
        QTreeWidget* tree = window->sceneTree()->tree();
        // The tree shows the opened file once the scene's notices arrived.
        PumpUntil([&] { return window->sceneTree()->itemFor(cube.id()) != nullptr; });
        QTreeWidgetItem* item = window->sceneTree()->itemFor(cube.id());
        EXPECT_NE(item, nullptr);
        if (!item) {
            return nullptr;
        }
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        // A single click first selects the item, and the double click that follows opens its
        // properties.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        return window->findChild<QDockWidget*>("properties_dock");
    }
    // Bounds are in metres, while the editor's field shows millimetres: 20 mm reads back as 0.02.
    double centreX() {
        auto lock = models.lookup().readLock();
        return cube.getGlobalBounds().center().x();
    }

    QTModelManager models;
    QTWindowManager windows;
    std::unique_ptr<MainWindow> window;
    Model cube;
};

TEST_F(PlacementWindowTest, TheDockedLocalizationMovesTheModelAndUndoUndoesIt) {
    QDockWidget* dock = openProperties();
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(dock->isVisible());
    auto* station = dock->findChild<StationEditor*>();
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(station->windowTitle(), "Localization");
    auto* x = station->findChild<QLineEdit*>("position_x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->text(), "20") << "the cube's centre, 10 to 30 mm";
    EXPECT_NEAR(centreX(), 0.02, 1e-7);

    QTest::mouseClick(x, Qt::LeftButton);
    // Ctrl+A selects the old text, so the typed "55.5" replaces "20" instead of adding to it;
    // Return commits it, giving a centre of 0.0555.
    QTest::keyClick(x, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(x, "55.5");
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_NEAR(centreX(), 0.0555, 1e-7);
    EXPECT_TRUE(window->hasUnsavedChanges());

    // Undo is sent to the window, not to the field, so it takes back the model move rather than
    // the field's own edit.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(centreX(), 0.02, 1e-7);
    // The field refreshes from the model only once pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(x->text(), "20") << "the field follows the undone move";
}

// With the placement editor docked, the window still fits a 1024 x 768 screen with a panel
// (about 1016 x 700 inside the window's frame), and its fields keep their size there: the
// properties scroll.
TEST_F(PlacementWindowTest, TheWindowFitsASmallScreen) {
    QDockWidget* dock = openProperties();
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(dock->findChild<StationEditor*>(), nullptr);
    QCoreApplication::processEvents();
    // The window's real minimum is the larger of its layout's hint and any explicit minimum size.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(least.width(), 1016);
    EXPECT_LE(least.height(), 700);

    window->resize(1016, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(1016, 700));
    auto* x = dock->findChild<QLineEdit*>("position_x");
    ASSERT_NE(x, nullptr);
    // A field at least as tall as its size hint has not been squeezed, so the extra height has to
    // be taken up by scrolling.
    EXPECT_GE(x->height(), x->sizeHint().height());
    EXPECT_GE(dock->height(), 100);
}

}  // namespace
}  // namespace Kavro
