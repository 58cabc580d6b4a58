#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "SceneFixtures.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

template <class Done>
void PumpUntil(Done done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void WriteTriangleStl(const fs::path& path) {
    std::ofstream out(path);
    out << "solid tri\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
           "   vertex 0 10 0\n  endloop\n endfacet\nendsolid tri\n";
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        IOFactory::EnableFactory(ModelFactory::DefaultFactory());
        models.setWindowManager(&windows);
        window = std::make_unique<MainWindow>(&models, &windows);
    }
    void TearDown() override {
        PumpUntil([&] { return window->pendingJobs() == 0; });
        window.reset();
    }

    QTModelManager models;
    QTWindowManager windows;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, GivesModulesItsRibbonAndSceneTree) {
    EXPECT_EQ(windows.ribbon(), window->ribbon());
    EXPECT_EQ(windows.sceneTreeContainer().data(), window->sceneTree());
    EXPECT_EQ(windows.mainWindow(), window.get());
    std::vector<QString> titles;
    for (Button* button : window->ribbon()->generalHomeGroup()->buttons()) {
        titles.push_back(button->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Open", "Save As", "Undo", "Redo", "Frame All"}));
}

TEST_F(MainWindowTest, OpensAndSavesOnAWorkerAndReportsInTheLog) {
    const fs::path dir = Kavro::Test::MakeTempDir("window");
    WriteTriangleStl(dir / "tri.stl");
    bool opened_called = false;
    u32 opened = 0;
    window->openFiles({QString::fromStdString((dir / "tri.stl").string()),
                       QString::fromStdString((dir / "missing.stl").string())},
                      [&](u32 count, Buffer<UUID> scenes) {
                          opened_called = true;
                          opened = count;
                          EXPECT_EQ(scenes.size(), 1u);
                      });
    EXPECT_EQ(window->pendingJobs(), 1u);
    PumpUntil([&] { return opened_called; });
    ASSERT_TRUE(opened_called);
    EXPECT_EQ(opened, 1u);
    {
        auto lock = models.lookup().readLock();
        EXPECT_EQ(models.lookup().getRootObjects(false).size(), 1u);
    }
    PumpUntil([&] { return window->logPanel()->toPlainText().contains("missing.stl"); });
    EXPECT_TRUE(window->logPanel()->toPlainText().contains("Error: "));

    bool saved = false;
    bool save_called = false;
    const fs::path out = dir / "saved.stl";
    window->saveAs(QString::fromStdString(out.string()), [&](bool ok) {
        saved = ok;
        save_called = true;
    });
    PumpUntil([&] { return save_called; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(fs::file_size(out), 84u + 50u);
}

TEST_F(MainWindowTest, ShowsThePrintingLog) {
    models.lookup().getLog("Printer").addMessage("Slicing started", LogLevel::Info);
    PumpUntil([&] { return window->logPanel()->toPlainText().contains("Slicing started"); });
    EXPECT_TRUE(window->logPanel()->toPlainText().contains("Slicing started"));
}

TEST_F(MainWindowTest, DockedPropertiesFollowTheOption) {
    const Model box = Fixture::AddBox(models.lookup(), "mesh");
    WindowOptions::dock_design_editors.set(true);
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_default, PopupInfo()));
    auto* dock = window->findChild<QDockWidget*>("properties_dock");
    ASSERT_NE(dock, nullptr);
    EXPECT_NE(qobject_cast<DesignObjectDialog*>(dock->widget()), nullptr);
    EXPECT_EQ(models.propertiesDialog(), dock->widget());

    WindowOptions::dock_design_editors.set(false);
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_default, PopupInfo()));
    ASSERT_NE(models.propertiesDialog(), nullptr);
    EXPECT_TRUE(models.propertiesDialog()->isWindow());
    EXPECT_TRUE(models.propertiesDialog()->isVisible());
    models.propertiesDialog()->close();
    WindowOptions::dock_design_editors.reset();
}

TEST_F(MainWindowTest, DocksFollowTheSideOptionAndLeaveItWithTheWindow) {
    const bool right_sided = WindowOptions::is_right_sided.value();
    auto* tree_dock = window->findChild<QDockWidget*>("scene_dock");
    ASSERT_NE(tree_dock, nullptr);
    WindowOptions::is_right_sided.set(!right_sided);
    EXPECT_EQ(window->dockWidgetArea(tree_dock),
              right_sided ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea);
    WindowOptions::is_right_sided.set(right_sided);
    EXPECT_EQ(window->dockWidgetArea(tree_dock),
              right_sided ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea);

    // A window that is gone is no longer told (it would run on freed memory).
    const u32 side_listeners = WindowOptions::is_right_sided.listenerCount();
    const u32 theme_listeners = ViewportOptions::viewport_layout_theme.listenerCount();
    const bool had_viewport = window->viewport() != nullptr;
    window.reset();
    EXPECT_EQ(WindowOptions::is_right_sided.listenerCount(), side_listeners - 1);
    EXPECT_EQ(ViewportOptions::viewport_layout_theme.listenerCount(),
              theme_listeners - (had_viewport ? 1 : 0));
    WindowOptions::is_right_sided.set(!right_sided);
    WindowOptions::is_right_sided.set(right_sided);
    window = std::make_unique<MainWindow>(&models, &windows);
}

TEST_F(MainWindowTest, UndoAndRedoFollowTheHistory) {
    const Model box = Fixture::AddBox(models.lookup(), "mesh");
    Button* undo = window->ribbon()->generalHomeGroup()->buttons()[2];
    Button* redo = window->ribbon()->generalHomeGroup()->buttons()[3];
    EXPECT_FALSE(undo->isEnabled());
    models.lookup().submit(DynamicPointer<DesignCommand>());  // nothing: refused
    {
        // A visibility change through a command is undoable.
        struct Hide final : DesignCommand {
            explicit Hide(UUID target) : DesignCommand(TR("Hide")), id(target) {}
            bool perform(DesignObjectLookup& lookup) override {
                auto lock = lookup.writeLock();
                Model model = lookup.model(id);
                model.setDesignVisible(false);
                model.updateModifiedTime();
                return true;
            }
            void reverse(DesignObjectLookup& lookup) override {
                auto lock = lookup.writeLock();
                Model model = lookup.model(id);
                model.setDesignVisible(true);
                model.updateModifiedTime();
            }
            UUID id;
        };
        models.lookup().submit(DynamicPointer<DesignCommand>(new Hide(box.id())));
    }
    PumpUntil([&] { return undo->isEnabled(); });
    EXPECT_TRUE(undo->isEnabled());
    undo->click();
    EXPECT_TRUE(redo->isEnabled());
    {
        auto lock = models.lookup().readLock();
        EXPECT_TRUE(models.lookup().model(box.id()).isDesignVisible());
    }
    redo->click();
    {
        auto lock = models.lookup().readLock();
        EXPECT_FALSE(models.lookup().model(box.id()).isDesignVisible());
    }
}

}  // namespace
}  // namespace Kavro
