/*
 * Tests that drive a main window as a user would: it opens and saves STL files on worker jobs,
 * shows properties docked or as popups, follows undo history, asks before closing with unsaved
 * changes, and lays out its docks, progress and first size. Each test starts from the fixture's
 * fresh window over its own model and window managers. Results come back through callbacks and
 * queued events, so tests pump the event loop until a condition holds before checking it. The
 * window and dialog options are global, so a test that changes one resets it before it ends.
 * Helpers write STL files and read back a file's triangle count and signed volume.
 */
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Kavro/OrientationOperationsWidget.h"
#include "Kavro/QTDesignObject.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Kavro/SizeOperationsWidget.h"
#include "Kavro/ViewportWidget.h"
#include "MainWindowFixture.h"
#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "SceneFixtures.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/TriangleExtractor.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

using Test::PumpUntil;
using Test::TakeErrorBoxes;

// Writes one facet as an ASCII STL: a right triangle with legs of 10 in the z = 0 plane. Read
// back, this gives one triangle and a signed volume of 0, since every vertex lies on a plane
// through the origin.
void WriteTriangleStl(const fs::path& path) {
    std::ofstream out(path);
    out << "solid tri\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
           "   vertex 0 10 0\n  endloop\n endfacet\nendsolid tri\n";
}

// Triangles and signed volume (scene units) of an STL file as the model factory reads it.
std::pair<u32, double> ReadVolume(const fs::path& path) {
    // Reads into a private lookup, so the file's models never reach the window's scene.
    DesignObjectLookup lookup;
    Buffer<UUID> ids;
    u32 triangles = 0;
    double volume = 0;
    // A file the factory cannot read yields {0, 0}, which a caller cannot tell apart from a read
    // of an empty or flat mesh.
    if (!ModelFactory::DefaultFactory().readFileWithDefaultSettings(File(path.string().c_str()),
                                                                    lookup, ids)) {
        return {0, 0};
    }
    for (const Model& model : lookup.getModelsByID(ids)) {
        // Visits each geometry under each read model, nested ones included, and hands it the model
        // it sits in.
        ModelIterator::parseAll(model, [&](const Model& m, const DynamicPointer<Geometry>& g) {
            // Combines the geometry's own transform with its model's complete transform, so every
            // point enters the sum in scene units and not in the geometry's local frame.
            const Matrix4d t = g->transform() * m.getCompleteTransform();
            // Only the triangles drawn for rendering are counted and summed.
            TriangleExtractor::ForEachTriangle(
                *g, PrimitiveProperty::e_render, [&](u32 a, u32 b, u32 c) {
                    ++triangles;
                    // Each triangle adds a·(b×c)/6, the signed volume of the tetrahedron it forms
                    // with the origin. Over a closed mesh whose triangles wind outward these sum
                    // to the enclosed volume, and the origin's position cancels out. Reversed
                    // winding flips the sign, so a 20 mm cube gives +8e-6 when its normals point
                    // out and -8e-6 when they point in.
                    volume += t.transformPoint(g->position(a))
                                  .dot(t.transformPoint(g->position(b))
                                           .cross(t.transformPoint(g->position(c)))) /
                              6.0;
                });
            // The callback returns true for every geometry it is given.
            return true;
        });
    }
    return {triangles, volume};
}

// A closed box of 20 mm in a binary STL.
void WriteBoxStl(const fs::path& path) {
    // Builds the box in a private lookup and writes only that model's root, so the file holds just
    // the box.
    DesignObjectLookup lookup;
    const Model box = Fixture::AddBox(lookup, "mesh", {0.01, 0, 0});
    FactoryParameters parameters;
    parameters.setFile(File(path.string().c_str()));
    parameters.lookup = &lookup;
    parameters.models.push_back(box.root().id());
    // ASSERT_TRUE returns only from this helper on failure; the calling test keeps running and
    // fails later on the missing file.
    ASSERT_TRUE(IOFactory::WriteFile(parameters));
}

using MainWindowTest = Test::MainWindowFixture;

// Modules reach the window through the window manager, so the manager's ribbon, scene tree and
// main window pointers must be the very ones the window made.
TEST_F(MainWindowTest, GivesModulesItsRibbonAndSceneTree) {
    EXPECT_EQ(windows.ribbon(), window->ribbon());
    EXPECT_EQ(windows.sceneTreeContainer().data(), window->sceneTree());
    EXPECT_EQ(windows.mainWindow(), window.get());
    std::vector<QString> titles;
    for (Button* button : window->ribbon()->generalHomeGroup()->buttons()) {
        titles.push_back(button->text());
    }
    // The order matters: UndoAndRedoFollowTheHistory picks Undo and Redo by their indexes 2 and 3
    // in this list.
    EXPECT_EQ(titles,
              (std::vector<QString>{"Open", "Save As", "Undo", "Redo", "Frame All", "Panels"}));
}

// Opens one good and one missing file, then saves the scene.
TEST_F(MainWindowTest, OpensAndSavesOnAWorkerAndReportsInTheLog) {
    const fs::path dir = Kavro::Test::MakeTempDir("window");
    WriteTriangleStl(dir / "tri.stl");
    bool opened_called = false;
    u32 opened = 0;
    // Both paths go to one call, and the single pending job checked next shows they are read as
    // one job.
    window->openFiles({QString::fromStdString((dir / "tri.stl").string()),
                       QString::fromStdString((dir / "missing.stl").string())},
                      [&](u32 count, Buffer<UUID> scenes) {
                          opened_called = true;
                          opened = count;
                          EXPECT_EQ(scenes.size(), 1u);
                      });
    // Checked right after the call returns: the job is still pending, so the read runs on a worker
    // and not in this call.
    EXPECT_EQ(window->pendingJobs(), 1u);
    PumpUntil([&] { return opened_called; });
    ASSERT_TRUE(opened_called);
    EXPECT_EQ(opened, 1u);
    {
        // The lookup is read under its read lock, since the worker may still hold or take the
        // write lock.
        auto lock = models.lookup().readLock();
        EXPECT_EQ(models.lookup().getRootObjects(false).size(), 1u);
    }
    // The missing file's failure reaches the log later than the callback, so the test waits for it
    // separately.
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
    // Binary STL size is an 84-byte header and count plus 50 bytes per triangle: 84 + 50 means
    // exactly the one opened triangle was written, and the write chose binary for a plain .stl
    // path.
    EXPECT_EQ(fs::file_size(out), 84u + 50u);
}

// An ASCII STL whose solid an older tool named in Latin-1 shows the name's letters in the tree.
TEST_F(MainWindowTest, SceneTreeShowsLatin1SolidNamesAsTheirLetters) {
    // Opens an ASCII STL whose solid name is written in a single-byte encoding and checks how the
    // tree shows it.
    const fs::path dir = Kavro::Test::MakeTempDir("latin");
    {
        // Binary mode keeps the name's byte as written, with no translation on any platform.
        std::ofstream out(dir / "cube.stl", std::ios::binary);
        out << "solid W\xfcrfel\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
               "   vertex 10 0 0\n   vertex 0 10 0\n  endloop\n endfacet\nendsolid W\xfcrfel\n";
    }
    bool opened = false;
    window->openFiles({QString::fromStdString((dir / "cube.stl").string())},
                      [&](u32, Buffer<UUID>) { opened = true; });
    PumpUntil([&] { return opened; });
    ASSERT_TRUE(opened);
    auto* tree = window->findChild<SceneTreeWidget*>()->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // The same name as the file's, here spelled in UTF-8, as the tree item's text must read.
    const QString name = QString::fromUtf8("W\xc3\xbcrfel");
    // The tree fills after the open callback, so the test waits until the item appears.
    PumpUntil(
        [&] { return !tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).empty(); });
    EXPECT_EQ(tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    // The last check rules out any item containing that byte sequence, so no character of the name
    // may have been turned into it.
    EXPECT_TRUE(
        tree->findItems(QString::fromUtf8("\xef\xbf\xbd"), Qt::MatchContains | Qt::MatchRecursive)
            .empty());
}

TEST_F(MainWindowTest, ShowsThePrintingLog) {
    // A message added to the lookup's log named "Printer" must reach the window's log panel
    // without anything else being called.
    models.lookup().getLog("Printer").addMessage("Slicing started", LogLevel::Info);
    PumpUntil([&] { return window->logPanel()->toPlainText().contains("Slicing started"); });
    EXPECT_TRUE(window->logPanel()->toPlainText().contains("Slicing started"));
}

// With docking on, the properties dialog goes inside the dock named "properties_dock"; with
// docking off, the same request gives a separate, visible window.
TEST_F(MainWindowTest, DockedPropertiesFollowTheOption) {
    const Model box = Fixture::AddBox(models.lookup(), "mesh");
    WindowOptions::dock_design_editors.set(true);
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_default, PopupInfo()));
    auto* dock = window->findChild<QDockWidget*>("properties_dock");
    ASSERT_NE(dock, nullptr);
    EXPECT_NE(dock->findChild<DesignObjectDialog*>(), nullptr);
    // The model manager's current dialog is the docked one, not a second copy.
    EXPECT_EQ(models.propertiesDialog(), dock->findChild<DesignObjectDialog*>());

    WindowOptions::dock_design_editors.set(false);
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_default, PopupInfo()));
    ASSERT_NE(models.propertiesDialog(), nullptr);
    EXPECT_TRUE(models.propertiesDialog()->isWindow());
    EXPECT_TRUE(models.propertiesDialog()->isVisible());
    // Closing the popup and resetting the option keep this test's state out of later tests.
    models.propertiesDialog()->close();
    WindowOptions::dock_design_editors.reset();
}

// The popup properties window of an object is owned by the main window (it stays above it);
// asking for the object's properties again, by the tree's double-click too, brings that window
// forward instead of opening a second, docked copy.
TEST_F(MainWindowTest, OnePropertiesWindowPerObjectAboveTheMainWindow) {
    // Two boxes with distinct names, so the tree can be searched for exactly one of them.
    Model box = Fixture::AddBox(models.lookup(), "mesh");
    Model other = Fixture::AddBox(models.lookup(), "mesh");
    {
        auto lock = models.lookup().writeLock();
        box.setName("First Box");
        other.setName("Second Box");
    }
    // Presumably brings the tree up to date with the new names; the exact-name search below needs
    // them.
    models.lookup().refresh();
    window->show();
    // The double-click below needs a shown, exposed tree with real item rects.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    // Docking is on on purpose: it checks that a popup already open for an object wins over the
    // docked path.
    WindowOptions::dock_design_editors.set(true);
    // Counts dialogs for the given object that have not been hidden explicitly, so a hidden popup
    // or a docked copy created alongside would both show up in the count.
    auto dialogs_of = [&](const UUID& id) {
        int count = 0;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* dialog = qobject_cast<DesignObjectDialog*>(widget);
            count += dialog && dialog->target() && dialog->target()->id() == id &&
                             !dialog->testAttribute(Qt::WA_WState_Hidden)
                         ? 1
                         : 0;
        }
        return count;
    };

    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_popup, PopupInfo()));
    // QPointer becomes null when the dialog is deleted, which lets the test notice a replaced
    // window without touching freed memory.
    QPointer<DesignObjectDialog> popup = models.propertiesDialog();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isWindow());
    EXPECT_EQ(popup->parentWidget(), window.get()) << "owned by the main window";
    // A Qt::Dialog window with the main window as parent stays above it.
    EXPECT_EQ(popup->windowType(), Qt::Dialog);

    auto* tree = window->findChild<SceneTreeWidget*>()->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    const auto items = tree->findItems("First Box", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    // Double-clicks the centre of the item's rect in the viewport, the widget that gets mouse
    // events.
    const QPoint at = tree->visualItemRect(items[0]).center();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    // The tree's double-click goes through the same path and returns the existing popup.
    EXPECT_EQ(models.propertiesDialog(), popup.data());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(dialogs_of(box.id()), 1) << "no docked copy";

    // Hiding leaves the dialog alive; asking again must show that same one, not build another.
    popup->hide();
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_popup, PopupInfo()));
    EXPECT_EQ(models.propertiesDialog(), popup.data());
    EXPECT_TRUE(popup->isVisible()) << "brought forward";

    // Another object's properties replace the window.
    models.showProperties(
        ShowPropertiesSettings(other.id(), DesignDialogStyle::e_popup, PopupInfo()));
    // Replaced dialogs are deleted with deleteLater; flushing deferred deletes here makes the
    // QPointer null before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(dialogs_of(other.id()), 1);
    models.propertiesDialog()->close();
    WindowOptions::dock_design_editors.reset();
}

// Flipping is_right_sided moves the scene dock at once, with no new window needed.
TEST_F(MainWindowTest, DocksFollowTheSideOptionAndLeaveItWithTheWindow) {
    // Starts from whatever side the option has now and puts it back afterwards, so other tests see
    // it unchanged.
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
    // The theme listener belongs to the viewport, so one fewer is expected only if the window made
    // a viewport.
    const bool had_viewport = window->viewport() != nullptr;
    window.reset();
    EXPECT_EQ(WindowOptions::is_right_sided.listenerCount(), side_listeners - 1);
    EXPECT_EQ(ViewportOptions::viewport_layout_theme.listenerCount(),
              theme_listeners - (had_viewport ? 1 : 0));
    // Changing the option after the window is gone must call nothing that was freed.
    WindowOptions::is_right_sided.set(!right_sided);
    WindowOptions::is_right_sided.set(right_sided);
    // The fixture's TearDown calls window->pendingJobs(), so a window must exist again before the
    // test ends.
    window = std::make_unique<MainWindow>(&models, &windows);
}

TEST_F(MainWindowTest, UndoAndRedoFollowTheHistory) {
    const Model box = Fixture::AddBox(models.lookup(), "mesh");
    // Indexes 2 and 3 of the home group, Undo and Redo in the order
    // GivesModulesItsRibbonAndSceneTree checks.
    Button* undo = window->ribbon()->generalHomeGroup()->buttons()[2];
    Button* redo = window->ribbon()->generalHomeGroup()->buttons()[3];
    EXPECT_FALSE(undo->isEnabled());
    // A null command is refused and adds nothing to the history.
    models.lookup().submit(DynamicPointer<DesignCommand>());  // nothing: refused
    {
        // A visibility change through a command is undoable.
        struct Hide final : DesignCommand {
            explicit Hide(UUID target) : DesignCommand(TR("Hide")), id(target) {}
            // Each step takes the write lock itself, because the lookup runs the command without
            // holding it.
            bool perform(DesignObjectLookup& lookup) override {
                auto lock = lookup.writeLock();
                Model model = lookup.model(id);
                model.setDesignVisible(false);
                // Updating the modified time marks the change for the window's unsaved-changes
                // tracking.
                model.updateModifiedTime();
                return true;
            }
            // reverse restores exactly what perform changed, which is what undo runs.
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
    // The button is enabled by a queued history update, not during submit, so the test waits for
    // it.
    PumpUntil([&] { return undo->isEnabled(); });
    EXPECT_TRUE(undo->isEnabled());
    // Undo and redo run within click, so the state is checked right after without pumping.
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

// The way a user goes: open a model, mirror it, save it as ASCII STL. The file is ASCII and
// the mirrored box keeps a positive volume.
TEST_F(MainWindowTest, OpenMirrorAndSaveAsAscii) {
    const fs::path dir = Kavro::Test::MakeTempDir("mirror");
    WriteBoxStl(dir / "box.stl");
    Buffer<UUID> scenes;
    bool opened = false;
    // Opens a binary box STL, mirrors it, saves it as ASCII STL and reads the result back.
    window->openFiles({QString::fromStdString((dir / "box.stl").string())},
                      [&](u32, Buffer<UUID> ids) {
                          scenes = ids;
                          opened = true;
                      });
    PumpUntil([&] { return opened; });
    ASSERT_EQ(scenes.size(), 1u);
    // A scene with freshly opened models counts as unsaved.
    EXPECT_TRUE(window->hasUnsavedChanges()) << "opening changes the scene";
    UUID mesh;
    {
        auto lock = models.lookup().readLock();
        // The box mesh is the first child of the opened scene's root.
        mesh = models.lookup().model(scenes[0]).child(0).id();
    }
    // Runs the mirror operation through the same editor the properties panel shows.
    OrientationOperationsWidget mirror(QTDesignObject::Create(&models, mesh),
                                       OrientationOperationsWidget::e_mirror);
    ASSERT_TRUE(mirror.runOperation(0));
    EXPECT_TRUE(window->hasUnsavedChanges());

    // FormatOfFilter finds a format by the text of a file-dialog filter. A filter that names no
    // known format gives an empty extension.
    const FileFormat ascii = MainWindow::FormatOfFilter("STL File (ASCII) (*.stl)");
    EXPECT_EQ(ascii.name.englishText(), "STL File (ASCII)");
    EXPECT_EQ(MainWindow::FormatOfFilter("STL File (*.stl)").name.englishText(), "STL File");
    EXPECT_TRUE(MainWindow::FormatOfFilter("Nothing (*.xyz)").extension.empty());
    const fs::path out = dir / "mirrored.stl";
    bool saved = false;
    bool done = false;
    window->saveAs(
        QString::fromStdString(out.string()),
        [&](bool ok) {
            saved = ok;
            done = true;
        },
        ascii);
    // Saving clears the unsaved state, checked once the save callback has run.
    PumpUntil([&] { return done; });
    ASSERT_TRUE(saved) << window->logPanel()->toPlainText().toStdString();
    EXPECT_FALSE(window->hasUnsavedChanges());
    std::ifstream in(out);
    std::string first;
    in >> first;
    EXPECT_EQ(first, "solid") << "the chosen ASCII filter, not the extension, decides";
    const auto [triangles, volume] = ReadVolume(out);
    // 12 triangles: a box has 6 faces of 2 triangles each.
    EXPECT_EQ(triangles, 12u);
    // A mirror has determinant −1, so the triangles' winding turns inward unless the mirror or the
    // writer reorders them. The expected volume is 0.02³ = 8e-6 in scene units, positive.
    EXPECT_NEAR(volume, 0.02 * 0.02 * 0.02, 1e-9) << "positive: the normals point outward";
}

// Saving over a file the user may not write is refused; the file stays as it was and the log
// says why.
TEST_F(MainWindowTest, SaveOverAReadOnlyFileIsRefused) {
    Fixture::AddBox(models.lookup(), "mesh");
    // Made with MakeSharedTempDir, presumably so the directory can be reached from the AsOtherUser
    // scope below.
    const fs::path dir = Kavro::Test::MakeSharedTempDir("readonly");
    const fs::path out = dir / "theirs.stl";
    { std::ofstream(out) << "keep me"; }
    // Read bits only, for owner, group and others alike.
    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Dialog counts are compared with this baseline, since boxes from earlier tests may still be
    // open.
    const u32 dialogs = QTErrorDialog::OpenDialogCount();
    bool done = false;
    bool saved = true;
    {
        // The save is started and waited for inside this scope.
        Kavro::Test::AsOtherUser other;
        window->saveAs(QString::fromStdString(out.string()), [&](bool ok) {
            saved = ok;
            done = true;
        });
        PumpUntil([&] { return done; });
    }
    EXPECT_FALSE(saved);
    std::ifstream in(out);
    // The read-back must equal the bytes written before, so a refused save must not truncate or
    // touch the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    PumpUntil([&] { return QTErrorDialog::OpenDialogCount() > dialogs; });
    EXPECT_GT(QTErrorDialog::OpenDialogCount(), dialogs);
    // The log carries the system's text for EACCES, the reason the write was refused.
    EXPECT_TRUE(window->logPanel()->toPlainText().contains(std::strerror(EACCES)))
        << window->logPanel()->toPlainText().toStdString();
    // The box says why too, not only where to look.
    const QStringList boxes = TakeErrorBoxes(*window);
    ASSERT_EQ(boxes.size(), 1);
    // The box names the file and gives the same reason text.
    EXPECT_TRUE(boxes[0].contains(QString("theirs.stl: ") + std::strerror(EACCES)))
        << boxes[0].toStdString();
}

// A read that fails for want of memory ends its job (the progress goes) and tells the user.
TEST_F(MainWindowTest, FailedOpenEndsTheJobAndShowsAnError) {
    // A read stopped by the memory limit must still end its job and report the failure.
    const fs::path dir = Kavro::Test::MakeTempDir("memory");
    WriteBoxStl(dir / "box.stl");
    // Limits reads to 100; the box file is read under that limit.
    IOFactory::SetReadMemoryLimit(100);
    const u32 dialogs = QTErrorDialog::OpenDialogCount();
    bool done = false;
    window->openFiles({QString::fromStdString((dir / "box.stl").string())},
                      [&](u32, Buffer<UUID>) { done = true; });
    PumpUntil([&] { return done; });
    // Set back to 0 right after the job ends, before any assertion can return early and leave the
    // limit in place for later tests.
    IOFactory::SetReadMemoryLimit(0);
    EXPECT_TRUE(done);
    // The failed job no longer counts, so the fixture's TearDown will not wait on it.
    EXPECT_EQ(window->pendingJobs(), 0u);
    PumpUntil([&] { return QTErrorDialog::OpenDialogCount() > dialogs; });
    EXPECT_GT(QTErrorDialog::OpenDialogCount(), dialogs);
    EXPECT_TRUE(window->logPanel()->toPlainText().contains("not enough memory"));
    // The box says why, as the log does.
    QStringList boxes = TakeErrorBoxes(*window);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("box.stl") && boxes[0].contains("not enough memory"))
        << boxes[0].toStdString();

    // A file of a kind the program does not read.
    std::ofstream(dir / "notes.txt") << "solid\n";
    done = false;
    window->openFiles({QString::fromStdString((dir / "notes.txt").string())},
                      [&](u32, Buffer<UUID>) { done = true; });
    PumpUntil([&] { return done; });
    // Earlier boxes were taken and closed, so exactly one new box is expected.
    boxes = TakeErrorBoxes(*window);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("\".txt\" is not an extension this program reads; it reads "))
        << boxes[0].toStdString();
}

// Deletes two boxes picked together and checks that one undo brings both back.
TEST_F(MainWindowTest, DeleteRemovesTheSelectionAsOneUndoableStep) {
    const Model first = Fixture::AddBox(models.lookup(), "mesh");
    const Model second = Fixture::AddBox(models.lookup(), "mesh", {0.05, 0, 0});
    const Model kept = Fixture::AddBox(models.lookup(), "mesh", {0.1, 0, 0});
    // The selection also names the first box's root, so a model and its root are selected
    // together; the third box is not selected.
    models.lookup().setSelected({first.id(), second.id(), first.root().id()});
    window->deleteSelected();
    auto exists = [&](const Model& m) {
        auto lock = models.lookup().readLock();
        return models.lookup().model(m.id()).valid();
    };
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(second));
    EXPECT_TRUE(exists(kept));
    // Deleting clears the selection.
    EXPECT_TRUE(models.lookup().selected().empty());
    window->undo();
    EXPECT_TRUE(exists(first));
    EXPECT_TRUE(exists(second));
    // One undo restores both boxes and leaves nothing to undo, so the delete was a single history
    // entry.
    EXPECT_FALSE(models.lookup().canUndo()) << "one step";
    // Undo selects the restored models again, so a second delete removes them without a new
    // selection.
    window->deleteSelected();  // the restored models are selected again
    EXPECT_FALSE(exists(second));
}

// Every change to the scene since it was saved asks before closing: opened files, rebuilds
// on a worker and commands; undoing back to the saved state asks nothing.
TEST_F(MainWindowTest, ClosingWithUnsavedChangesAsks) {
    int asked = 0;
    bool discard = false;
    // The question is replaced by a counter: asked counts how often the window asked, and discard
    // is the answer, false meaning keep the window open.
    window->setDiscardQuestion([&] {
        ++asked;
        return discard;
    });
    // Shows the window and closes it; whether it closed.
    const auto closed = [&] {
        window->show();
        // QWidget::close returns whether the window really closed.
        return window->close();
    };
    const auto save = [&](const fs::path& path) {
        // The result does not matter here; only the save's end is waited for.
        bool done = false;
        window->saveAs(QString::fromStdString(path.string()), [&](bool) { done = true; });
        PumpUntil([&] { return done; });
    };
    EXPECT_TRUE(closed()) << "nothing changed: no question";
    EXPECT_EQ(asked, 0);

    const fs::path dir = Kavro::Test::MakeTempDir("unsaved");
    WriteBoxStl(dir / "box.stl");
    bool opened = false;
    Buffer<UUID> scenes;
    window->openFiles({QString::fromStdString((dir / "box.stl").string())},
                      [&](u32, Buffer<UUID> ids) {
                          scenes = ids;
                          opened = true;
                      });
    PumpUntil([&] { return opened; });
    ASSERT_EQ(scenes.size(), 1u);
    // The first close is refused because discard is false, and the window stays shown.
    EXPECT_FALSE(closed()) << "an opened file";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
    save(dir / "saved.stl");
    // A close right after a save asks nothing.
    EXPECT_TRUE(closed()) << "saved";
    EXPECT_EQ(asked, 1);

    // A model rebuilt on a worker thread (as a SCAD evaluation does) stamps it.
    UUID mesh;
    {
        auto lock = models.lookup().readLock();
        mesh = models.lookup().model(scenes[0]).child(0).id();
    }
    // The write lock is taken on another thread, which then ends before the close, so the stamp is
    // in place when closed() checks.
    std::thread([&] {
        auto lock = models.lookup().writeLock();
        models.lookup().model(mesh).updateDesignModifiedTime();
    }).join();
    EXPECT_FALSE(closed()) << "a rebuilt model";
    EXPECT_EQ(asked, 2);
    // Saves again so only the delete below leaves unsaved changes.
    save(dir / "saved.stl");

    models.lookup().setSelected({mesh});
    window->deleteSelected();
    EXPECT_FALSE(closed()) << "a deleted model";
    EXPECT_EQ(asked, 3);
    window->undo();
    // Undoing the delete brings back the saved state exactly, with nothing unsaved.
    EXPECT_FALSE(window->hasUnsavedChanges()) << "back where it was saved";
    // Redo makes the scene unsaved again, so the last close asks a fourth time.
    window->redo();
    discard = true;
    EXPECT_TRUE(closed());
    EXPECT_EQ(asked, 4);
    // Closing the window stores its dock layout in this option; resetting it keeps later windows
    // on the default layout.
    WindowOptions::dock_layout.reset();
}

// Closing the main window also closes the floating properties window and any other top-level
// window, but only once the close is accepted.
TEST_F(MainWindowTest, ClosingTheMainWindowClosesEveryOtherWindow) {
    const Model box = Fixture::AddBox(models.lookup(), "mesh");
    // Docking off makes the properties a separate top-level window.
    WindowOptions::dock_design_editors.set(false);
    window->show();
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_default, PopupInfo()));
    QWidget* floating = models.propertiesDialog();
    ASSERT_NE(floating, nullptr);
    ASSERT_TRUE(floating->isWindow() && floating->isVisible());
    QWidget other;
    other.show();

    // Kept open while the user keeps the scene.
    models.lookup().setSelected({box.id()});
    // Deleting the box makes the scene unsaved, so closing asks the question.
    window->deleteSelected();
    bool discard = false;
    window->setDiscardQuestion([&] { return discard; });
    // When the user keeps the scene, the refused close leaves every other window as it was.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(floating->isVisible());
    EXPECT_TRUE(other.isVisible());

    discard = true;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(floating->isVisible());
    EXPECT_FALSE(other.isVisible());
    // Undo puts the box back; the option resets below keep later tests on their defaults.
    window->undo();
    WindowOptions::dock_design_editors.reset();
    WindowOptions::dock_layout.reset();
}

// The program's event loop ends with the main window, whatever the other windows do: one that
// refuses to close, one hidden but alive.
TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheEventLoop) {
    // A window that ignores every close event.
    class Stubborn : public QWidget {
    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    Stubborn stubborn;
    stubborn.show();
    QWidget hidden;
    hidden.show();
    // Shown then hidden: a live hidden window, which must not keep the loop running either.
    hidden.hide();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The close is queued with a zero timeout so it runs inside the exec loop started below.
    QTimer::singleShot(0, window.get(), [this] { window->close(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the loop has not ended within 10 seconds, exec returns 99 instead of 0 and the test fails
    // instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the loop outlived the main window";
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(stubborn.isVisible()) << "it refused";
    WindowOptions::dock_layout.reset();
}

// Every listed key sequence must be on one of the window's QShortcut children.
TEST_F(MainWindowTest, StandardShortcuts) {
    QList<QKeySequence> keys;
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        keys << shortcut->key();
    }
    for (const char* wanted :
         {"Ctrl+O", "Ctrl+Shift+S", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Y", "Del"}) {
        EXPECT_TRUE(keys.contains(QKeySequence(wanted))) << wanted;
    }
    // An empty scene is shown 200 mm high.
    EXPECT_NEAR(2 * ViewportWidget::EmptyViewDistance() * std::tan(20.0 * M_PI / 180.0), 0.2,
                1e-12);
}

// The docked properties show their fields at least at their wanted size; a closed dock comes
// back from the panels menu; the dock layout outlives the window.
TEST_F(MainWindowTest, DocksShowTheirContentAndComeBack) {
    // A large window, so the docked properties have room for their fields.
    window->resize(1600, 1000);
    window->show();
    const Model box = Fixture::AddBox(models.lookup(), "mesh");
    // The editors a module puts into the properties.
    DesignObjectDialogFactory::DefaultInstance().addSetupCallback(
        [](DesignObjectDialog* dialog, const DynamicPointer<QTDesignObject>& target) {
            dialog->addEditor(new SizeOperationsWidget(target));
            dialog->addEditor(
                new OrientationOperationsWidget(target, OrientationOperationsWidget::e_mirror));
        });
    WindowOptions::dock_design_editors.set(true);
    models.showProperties(
        ShowPropertiesSettings(box.id(), DesignDialogStyle::e_default, PopupInfo()));
    auto* dock = window->findChild<QDockWidget*>("properties_dock");
    ASSERT_NE(dock, nullptr);
    // Processes pending events so the dock's layout has given its fields their final sizes.
    QCoreApplication::processEvents();
    int fields = 0;
    ASSERT_NE(dock->widget(), nullptr);
    for (QWidget* field : dock->widget()->findChildren<QWidget*>()) {
        // A spin box's own line edit is sized by the spin box.
        const bool inner = qobject_cast<QAbstractSpinBox*>(field->parentWidget()) != nullptr;
        if (!field->isVisible() || inner ||
            !(qobject_cast<QAbstractSpinBox*>(field) || qobject_cast<QLineEdit*>(field) ||
              qobject_cast<QAbstractButton*>(field))) {
            continue;
        }
        ++fields;
        // Each field is at least as tall as its size hint and as wide as its minimum size hint.
        EXPECT_GE(field->height(), field->sizeHint().height()) << field->metaObject()->className();
        EXPECT_GE(field->width(), field->minimumSizeHint().width())
            << field->metaObject()->className();
    }
    // Makes sure the loop measured something and did not skip every field.
    EXPECT_GT(fields, 0);

    auto* log_dock = window->findChild<QDockWidget*>("log_dock");
    log_dock->close();
    EXPECT_FALSE(log_dock->isVisible());
    QAction* show_log = nullptr;
    for (QAction* action : window->panelsMenu()->actions()) {
        // The panels menu names each dock's entry by the dock's window title.
        if (action->text() == log_dock->windowTitle()) {
            show_log = action;
        }
    }
    ASSERT_NE(show_log, nullptr);
    show_log->trigger();
    EXPECT_TRUE(log_dock->isVisible());

    log_dock->close();
    // The box was never saved, so the close would ask; answering yes lets it go.
    window->setDiscardQuestion([] { return true; });  // the box is not saved
    ASSERT_TRUE(window->close());
    window = std::make_unique<MainWindow>(&models, &windows);
    window->show();
    // A new window takes the dock layout the closed window stored, so the log dock it closed stays
    // closed.
    EXPECT_FALSE(window->findChild<QDockWidget*>("log_dock")->isVisible())
        << "the layout of the last window";
    // With the layout and options reset, a fresh window shows the log dock again.
    WindowOptions::dock_layout.reset();
    WindowOptions::dock_design_editors.reset();
    DesignObjectDialogFactory::DefaultInstance().clearSetupCallbacks();
    window = std::make_unique<MainWindow>(&models, &windows);
    window->show();
    EXPECT_TRUE(window->findChild<QDockWidget*>("log_dock")->isVisible());
}

// The Properties panel turned on from the Panels menu before any model's properties were
// opened has room for its notice, not a bare title bar.
TEST_F(MainWindowTest, PropertiesFromThePanelsMenuOpenUsable) {
    window->show();
    // The panels button's menu is expected to open on the active window.
    QApplication::setActiveWindow(window.get());
    auto* dock = window->findChild<QDockWidget*>("properties_dock");
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isVisible());
    auto* panels = window->findChild<QToolButton*>("panels_button");
    ASSERT_NE(panels, nullptr);
    QMenu* menu = window->panelsMenu();
    // The menu runs its own loop once the button is clicked: pick the entry from there.
    QTimer::singleShot(0, menu, [menu, dock] {
        for (QAction* action : menu->actions()) {
            if (action->text() == dock->windowTitle()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            }
        }
        menu->close();
    });
    // Returns only after the queued call has closed the menu.
    QTest::mouseClick(panels, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->isVisible());
    auto* notice = dock->findChild<QLabel*>("properties_notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // At least 100 high: the dock shows its notice with room for fields, not just a title bar.
    EXPECT_GE(dock->widget()->height(), 100) << "room for a few fields";
    EXPECT_GE(notice->height(), notice->sizeHint().height());
}

// Nothing but the window's panels at its bottom edge: file jobs show their progress beside the
// ribbon's tabs.
TEST_F(MainWindowTest, ProgressShowsBesideTheRibbonNotInABottomBar) {
    window->show();
    // The window has no status bar; its panels reach down to the window's bottom edge.
    EXPECT_EQ(window->findChild<QStatusBar*>(), nullptr);
    auto* log_dock = window->findChild<QDockWidget*>("log_dock");
    QCoreApplication::processEvents();
    // The log dock's bottom row is the window's bottom row.
    EXPECT_EQ(log_dock->geometry().bottom(), window->rect().bottom()) << "the log ends the window";
    auto* progress = window->findChild<QProgressBar*>("progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    const fs::path dir = Kavro::Test::MakeTempDir("progress");
    WriteBoxStl(dir / "box.stl");
    bool opened = false;
    window->openFiles({QString::fromStdString((dir / "box.stl").string())},
                      [&](u32, Buffer<UUID>) { opened = true; });
    // The bar is shown within openFiles, before the worker finishes, and hidden once the job ends.
    EXPECT_TRUE(progress->isVisible()) << "while the file is read";
    // The bar lives inside the ribbon, beside its tabs.
    EXPECT_TRUE(window->ribbon()->isAncestorOf(progress));
    PumpUntil([&] { return opened; });
    EXPECT_FALSE(progress->isVisible());
    // The opened box leaves unsaved changes; answering yes keeps any later close of this window
    // from being refused.
    window->setDiscardQuestion([] { return true; });
}

}  // namespace
}  // namespace Kavro

namespace Kavro {
namespace {

// On a screen smaller than the window would like, its first size leaves room for the frame the
// window system draws around it: the whole frame is on the screen.
TEST_F(MainWindowTest, FirstSizeKeepsTheFrameOnTheScreen) {
    // The window's first size must fit the screen once the window system's frame is counted.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = window->screen()->availableGeometry();
    // The check means something only on a screen smaller than the window's own first size, so a
    // larger screen fails this assertion.
    ASSERT_TRUE(area.width() < 1280 || area.height() <= 800)
        << "a screen smaller than the window's own first size";
    // The frame geometry can settle after the window is exposed, so the test waits for it to fit;
    // 200 is passed as PumpUntil's second argument.
    PumpUntil([&] { return area.contains(window->frameGeometry()); }, 200);
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << "frame " << window->frameGeometry().width() << "x" << window->frameGeometry().height()
        << " at " << window->frameGeometry().x() << "," << window->frameGeometry().y();
    // A frame taller than the client area shows the frame has been drawn around the window.
    EXPECT_GT(window->frameGeometry().height(), window->height()) << "the frame is counted";
    // Within 8 of the available height: the window is made as large as the screen allows.
    EXPECT_GE(window->frameGeometry().height(), area.height() - 8) << "it uses the screen";
}

}  // namespace
}  // namespace Kavro
