/*
 * Drives the Kavro shell widgets against a real QTModelManager, with scenes built by
 * Fixture::AddBox. Several tests start work on a std::thread or rely on queued signals, then wait
 * with PumpUntil or Pump so the Qt event loop delivers what was posted to the user-interface
 * thread before any check runs. Scene state is read under the lookup's read lock and changed under
 * its write lock. Edits made through the widgets are checked against model bounds and then rolled
 * back with the lookup's undo.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <cmath>
#include <thread>

#include "Kavro/ApplicationSetup.h"
#include "Kavro/ContextMenuCallback.h"
#include "Kavro/DynamicScaleBarLogic.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/OrientationOperationsWidget.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Kavro/SizeOperationsWidget.h"
#include "Kavro/StationEditor.h"
#include "Kavro/ViewportWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "Plintor/Exception.h"
#include "SceneFixtures.h"
#include "TestSupport/EventPump.h"

namespace Kavro {
namespace {

using Test::PumpUntil;

// Ten rounds of event processing also deliver events that were posted while earlier ones were
// being handled; this is used where there is no condition to wait for.
void Pump() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(CommandLineTest, ParsesFilesAndOptions) {
    struct Case {
        QStringList arguments;
        QStringList files;
        QString export_path;
        QString screenshot;
        int errors;
        bool print_layout = false;
    };
    // Options may come before or after files. "--export" with no value counts as one error and
    // leaves the path empty. An unknown option is one error, but the files are still taken. After
    // "--" every argument is a file, even "--export". print_layout defaults to false, so only the
    // sixth case sets it.
    const Case cases[] = {
        {{}, {}, "", "", 0},
        {{"a.stl", "b.stl"}, {"a.stl", "b.stl"}, "", "", 0},
        {{"a.stl", "--export", "out.stl"}, {"a.stl"}, "out.stl", "", 0},
        {{"--export", "out.stl", "a.stl"}, {"a.stl"}, "out.stl", "", 0},
        {{"a.stl", "--screenshot", "s.png"}, {"a.stl"}, "", "s.png", 0},
        {{"a.stl", "--screenshot", "s.png", "--print-layout"}, {"a.stl"}, "", "s.png", 0, true},
        {{"a.stl", "--export"}, {"a.stl"}, "", "", 1},
        {{"--bogus", "a.stl"}, {"a.stl"}, "", "", 1},
        {{"--", "--export"}, {"--export"}, "", "", 0},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = CommandLine::Parse(c.arguments);
        EXPECT_EQ(parsed.files, c.files) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.export_path, c.export_path);
        EXPECT_EQ(parsed.screenshot_path, c.screenshot);
        EXPECT_EQ(parsed.errors.size(), c.errors) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.print_layout, c.print_layout);
    }
}

// Counts its own destruction through a shared counter, so the test can see when the manager
// deletes it. It adds a "Mine" action only for a non-empty id list and records the ids when that
// action is chosen.
class RecordingMenu final : public ContextMenuCallback {
public:
    explicit RecordingMenu(int* destroyed) : m_destroyed(destroyed) {}
    ~RecordingMenu() override { ++*m_destroyed; }
    void addContextMenuItems(QTModelManager*, QMenu& menu, const Buffer<UUID>& ids) override {
        // With no ids, no action is added and any action from an earlier menu is forgotten.
        action = ids.empty() ? nullptr : menu.addAction("Mine");
    }
    void contextMenu(QTModelManager*, QAction* chosen, const Buffer<UUID>& ids,
                     PopupInfo) override {
        // The null check keeps a null choice from matching the null action left behind when the
        // menu had no ids.
        if (chosen && chosen == action) {
            ran_with = ids;
        }
    }
    QAction* action = nullptr;
    Buffer<UUID> ran_with;

private:
    int* m_destroyed;
};

TEST(QTModelManagerTest, ContextMenuRegistryOwnsAndOffersActions) {
    int destroyed = 0;
    {
        QTModelManager manager;
        auto* first = new RecordingMenu(&destroyed);
        auto* second = new RecordingMenu(&destroyed);
        const UUID id = UUID::CreateUUID("test_menu");
        // The manager takes ownership of the raw pointer; no test code deletes these callbacks.
        manager.addContextMenuCallback(id, first);
        manager.addContextMenuCallback(UUID::CreateUUID("other_menu"), second);
        EXPECT_EQ(manager.contextMenuCallbackCount(), 2u);

        Buffer<UUID> ids;
        ids.push_back(UUID::CreateUUID());
        QMenu menu;
        manager.buildContextMenu(menu, ids);
        // One action from each registered callback for the single id gives two actions.
        ASSERT_EQ(menu.actions().size(), 2);
        manager.runContextMenuAction(first->action, ids, PopupInfo());
        EXPECT_EQ(first->ran_with.size(), 1u);
        EXPECT_TRUE(second->ran_with.empty()) << "an action of another callback is ignored";

        // Registering under first's id replaces first and deletes it; the count stays at 2.
        manager.addContextMenuCallback(id, new RecordingMenu(&destroyed));
        EXPECT_EQ(destroyed, 1) << "the replaced callback is deleted";
        EXPECT_EQ(manager.contextMenuCallbackCount(), 2u);
    }
    // One deletion on replacement plus two when the manager, which still owns the others, is
    // destroyed makes 3.
    EXPECT_EQ(destroyed, 3);
}

TEST(QTModelManagerTest, SelectionAndChangesArriveAsSignals) {
    QTModelManager manager;
    const Model box = Fixture::AddBox(manager.lookup(), "mesh");
    Buffer<UUID> seen;
    int changes = 0;
    QObject::connect(&manager, &QTModelManager::onSelectedSignal,
                     [&](Buffer<UUID> ids, bool) { seen = ids; });
    QObject::connect(&manager, &QTModelManager::sceneChanged, [&] { ++changes; });
    Buffer<UUID> ids;
    ids.push_back(box.id());
    // The selection changes on a worker thread, but the lambdas run only once the event loop on
    // this thread delivers the signal, hence the PumpUntil below.
    std::thread worker([&] { manager.lookup().setSelected(ids); });
    worker.join();
    PumpUntil([&] { return !seen.empty(); });
    EXPECT_EQ(seen, ids) << "notices from a worker reach the user-interface thread";
    PumpUntil([&] { return changes > 0; });
    EXPECT_GE(changes, 1);
}

TEST(SceneTreeWidgetTest, ShowsModelsAndSelectsBothWays) {
    QTModelManager manager;
    const Model box = Fixture::AddBox(manager.lookup(), "mesh");
    SceneTreeWidget tree(&manager);
    tree.rebuild();
    QTreeWidgetItem* item = tree.itemFor(box.id());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "Box");

    // Tree to scene.
    item->setSelected(true);
    // Tree-to-scene selection takes effect at once, with no event pumping.
    EXPECT_TRUE(manager.lookup().isSelected(box.id()));

    // Scene to tree.
    manager.lookup().setSelected({});
    // The tree may rebuild meanwhile: look the item up afresh.
    PumpUntil([&] { return !tree.itemFor(box.id())->isSelected(); });
    EXPECT_FALSE(tree.itemFor(box.id())->isSelected());

    // The visibility box hides the model.
    tree.itemFor(box.id())->setCheckState(0, Qt::Unchecked);
    {
        // The model is read under the lookup's read lock, like every other scene read in these
        // tests.
        auto lock = manager.lookup().readLock();
        EXPECT_FALSE(manager.lookup().model(box.id()).isDesignVisible());
    }

    auto* button = new Button(TR("Print"), "3d_printer", nullptr);
    // addButton reparents the button to the tree, which then owns and deletes it.
    tree.addButton(button);
    EXPECT_EQ(button->parentWidget(), &tree);
}

TEST(KavroRibbonTest, HomeGroupAndOptions) {
    KavroRibbon ribbon;
    auto* a = new Button(TR("A"), "a", nullptr);
    auto* b = new Button(TR("B"), "b", nullptr);
    ribbon.addButtonToGeneralHome(a);
    // The flag puts b ahead of the earlier a, so b is buttons[0].
    ribbon.addButtonToGeneralHome(b, true);
    const auto buttons = ribbon.generalHomeGroup()->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0], b);
    EXPECT_EQ(ribbon.tabText(0), "Home");

    int changed = 0;
    QObject::connect(&ribbon, &KavroRibbon::ribbonOptionsChanged, [&] { ++changed; });
    KavroRibbonOptions options = ribbon.ribbonOptions();
    options.home_first = 1;
    options.show_group_titles = 1;
    ribbon.setRibbonOptions(options);
    // Setting identical options again emits no second change signal; changed stays at 1.
    ribbon.setRibbonOptions(options);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ribbon.ribbonOptions(), options);
    // Asking for the Home/General group returns the existing general home group, not a new one.
    EXPECT_EQ(ribbon.group(TR("Home"), TR("General")), ribbon.generalHomeGroup());

    // Group titles follow the option, also on groups added afterwards.
    auto title_shown = [](RibbonGroup* group) {
        // The title is the group's QLabel child. isVisibleTo(group) checks visibility relative to
        // the group, so it works even though the ribbon is never shown.
        return group->findChild<QLabel*>()->isVisibleTo(group);
    };
    EXPECT_TRUE(title_shown(ribbon.generalHomeGroup()));
    EXPECT_TRUE(title_shown(ribbon.group(TR("Tools"), TR("Later"))));
    options.show_group_titles = 0;
    ribbon.setRibbonOptions(options);
    EXPECT_FALSE(title_shown(ribbon.generalHomeGroup()));
    EXPECT_FALSE(title_shown(ribbon.group(TR("Tools"), TR("Later"))));
    // "Even Later" is created after the titles were turned off and starts hidden, while "Later" is
    // created earlier and is hidden by the change.
    EXPECT_FALSE(title_shown(ribbon.group(TR("Tools"), TR("Even Later"))));
}

class PlacementTest : public testing::Test {
protected:
    Bounds3d bounds(const Model& model) {
        // Global bounds are read under the lookup's read lock.
        auto lock = manager.lookup().readLock();
        return model.getGlobalBounds();
    }
    QTModelManager manager;
};

bool Near(const Vector3d& a, const Vector3d& b) {
    return (a - b).magnitude() < 1e-7;  // positions are stored as floats
}

TEST_F(PlacementTest, OrientationOperationsAreUndoable) {
    const Model box =
        Fixture::AddBox(manager.lookup(), "mesh", {0.01, 0.02, 0.03}, {0.04, 0.02, 0.01});
    auto target = QTDesignObject::Create(&manager, box.id());
    OrientationOperationsWidget place(target, OrientationOperationsWidget::e_place);
    OrientationOperationsWidget rotate(target, OrientationOperationsWidget::e_rotate);
    OrientationOperationsWidget mirror(target, OrientationOperationsWidget::e_mirror);
    const Bounds3d before = bounds(box);

    ASSERT_TRUE(place.runOperation(1));  // drop to floor
    EXPECT_NEAR(bounds(box).min.z(), 0.0, 1e-8);
    ASSERT_TRUE(place.runOperation(0));  // centre
    // Centring moves only x and y, so the expected centre keeps the current z.
    EXPECT_TRUE(Near(bounds(box).center(), Vector3d(0, 0, bounds(box).center().z())));

    const Vector3d size = bounds(box).size();
    ASSERT_TRUE(rotate.runOperation(2));  // about z: x and y extents swap
    EXPECT_NEAR(bounds(box).size().x(), size.y(), 1e-8);
    EXPECT_NEAR(bounds(box).size().y(), size.x(), 1e-8);
    ASSERT_TRUE(mirror.runOperation(0));
    // Mirroring keeps the size that the rotation left.
    EXPECT_TRUE(Near(bounds(box).size(), Vector3d(size.y(), size.x(), size.z())));

    // The four operations are undone one step each, back to the starting bounds.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(manager.lookup().undo());
    }
    EXPECT_TRUE(Near(bounds(box).min, before.min));
    EXPECT_TRUE(Near(bounds(box).max, before.max));
    // An operation index with no matching operation is refused with false.
    EXPECT_FALSE(rotate.runOperation(7));
}

TEST_F(PlacementTest, SizeOperationsScaleToAGivenSize) {
    // 20 x 10 x 40 mm. In uniform mode, setting x to 40 mm doubles every axis, to (0.04, 0.02,
    // 0.08) m, while the bottom stays at z = 0.005.
    const Model box = Fixture::AddBox(manager.lookup(), "mesh", {0, 0, 0.005}, {0.02, 0.01, 0.04});
    SizeOperationsWidget size(QTDesignObject::Create(&manager, box.id()));
    ASSERT_TRUE(size.isUniform());
    ASSERT_TRUE(size.setSize(0, 40.0));  // millimetres
    EXPECT_TRUE(Near(bounds(box).size(), Vector3d(0.04, 0.02, 0.08)));
    EXPECT_NEAR(bounds(box).min.z(), 0.005, 1e-8) << "stands where it stood";

    size.setUniform(false);
    // Non-uniform mode: only z changes, from 80 to 10 mm.
    ASSERT_TRUE(size.setSize(2, 10.0));
    EXPECT_TRUE(Near(bounds(box).size(), Vector3d(0.04, 0.02, 0.01)));

    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        EXPECT_FALSE(size.setSize(1, bad)) << bad;
    }
    // Axis 3 is out of range and is refused.
    EXPECT_FALSE(size.setSize(3, 10.0));
    manager.lookup().undo();
    manager.lookup().undo();
    // Two undos reach the original size, so the six refused calls above added no undo steps.
    EXPECT_TRUE(Near(bounds(box).size(), Vector3d(0.02, 0.01, 0.04)));
}

// The placement editor's position fields take typed millimetres (Return or leaving the field
// ends the edit) and move the model there in the scene, one undoable step per edit; text that
// is no position moves nothing.
TEST_F(PlacementTest, PositionFieldsMoveTheModelOneStepPerEdit) {
    // In a moved scene, so the fields speak of scene positions, not the model's own.
    const Model box =
        Fixture::AddBox(manager.lookup(), "mesh", {0.01, 0.02, 0.03}, {0.04, 0.02, 0.01});
    {
        auto lock = manager.lookup().writeLock();
        // The box spans x 0.01..0.05 (centre 0.03), y 0.02..0.04 (centre 0.03), and starts at z
        // 0.03. Shifting by 0.1 in x gives a bottom centre of (130, 30, 30) mm.
        box.root().setTransform(Matrix4d::Translation(Vector3d(0.1, 0, 0)));
    }
    StationEditor editor(QTDesignObject::Create(&manager, box.id()));
    editor.show();
    // The window is made active so that clicks move keyboard focus between fields; losing focus is
    // one of the ways an edit ends.
    QApplication::setActiveWindow(&editor);
    auto field = [&](const char* name) {
        auto* found = editor.findChild<QLineEdit*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    QLineEdit* x = field("position_x");
    QLineEdit* y = field("position_y");
    QLineEdit* z = field("position_z");
    ASSERT_TRUE(x && y && z);
    // Bottom centre of the box: (130, 30, 30) mm.
    EXPECT_EQ(x->text(), "130");
    EXPECT_EQ(y->text(), "30");
    EXPECT_EQ(z->text(), "30");
    const auto type = [](QLineEdit* into, const char* text) {
        // A click focuses the field and Ctrl+A selects its text, so the typed text replaces the
        // old value instead of adding to it.
        QTest::mouseClick(into, Qt::LeftButton);
        QTest::keyClick(into, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(into, text);
    };
    const auto bottom_centre = [&] {
        const Bounds3d b = bounds(box);
        return Vector3d(b.center().x(), b.center().y(), b.min.z());
    };

    type(x, "-12.5");
    QTest::keyClick(x, Qt::Key_Return);
    // -12.5 mm becomes -0.0125 m in scene position, with y and z unchanged.
    EXPECT_TRUE(Near(bottom_centre(), Vector3d(-0.0125, 0.03, 0.03)));
    // Text with a unit ("7 mm") is accepted; it moves y to 0.007 m once the focus leaves.
    type(y, "7 mm");
    type(z, "abc");  // leaving y ends its edit
    QTest::keyClick(z, Qt::Key_Return);
    EXPECT_TRUE(Near(bottom_centre(), Vector3d(-0.0125, 0.007, 0.03))) << "no move for abc";
    type(z, "0");
    // Clicking x takes focus from z, which ends that edit and moves the bottom to z = 0.
    QTest::mouseClick(x, Qt::LeftButton);
    EXPECT_TRUE(Near(bottom_centre(), Vector3d(-0.0125, 0.007, 0)));
    EXPECT_EQ(z->text(), "0");
    EXPECT_TRUE(Near(bounds(box).size(), Vector3d(0.04, 0.02, 0.01))) << "moved, not scaled";

    // Three accepted edits (x, y and z = 0) make three undo steps; "abc" made none.
    ASSERT_TRUE(manager.lookup().undo());
    EXPECT_TRUE(Near(bottom_centre(), Vector3d(-0.0125, 0.007, 0.03))) << "one edit undone";
    ASSERT_TRUE(manager.lookup().undo());
    ASSERT_TRUE(manager.lookup().undo());
    EXPECT_TRUE(Near(bottom_centre(), Vector3d(0.13, 0.03, 0.03)));
    EXPECT_FALSE(manager.lookup().canUndo()) << "three edits, three steps";
}

TEST(ViewportWidgetTest, ReadsVisibleTrianglesAndLines) {
    QTModelManager manager;
    const Model box = Fixture::AddBox(manager.lookup(), "mesh");
    // This box is hidden, and on_layer sits on a layer created hidden; neither may be drawn.
    const Model hidden = Fixture::AddBox(manager.lookup(), "mesh", {1, 1, 1});
    Model on_layer = Fixture::AddBox(manager.lookup(), "mesh", {2, 2, 2});
    {
        auto lock = manager.lookup().writeLock();
        Model(hidden).setDesignVisible(false);
        Model layer = on_layer.root().createSceneLayer("Hidden layer", RGBColor(255, 0, 0), false);
        on_layer.setLayer(layer);
        // A line strip of three points: two segments.
        Model path = box.root().createChild();
        auto geometry = path.createChildGeometry();
        geometry->setGeometryType(GeometryType::e_lines);
        // Three points drawn as a line strip give segments 0-1 and 1-2.
        geometry->setupVertexTable(3, 5);
        geometry->setPosition(0, {0, 0, 0});
        geometry->setPosition(1, {0.01, 0, 0});
        geometry->setPosition(2, {0.01, 0.01, 0});
        const u32 strip[] = {0, 1, 2};
        geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_line_strip, strip,
                                3);
    }
    ViewportWidget viewport(&manager);
    viewport.rebuildScene();
    // Only the visible box is counted: its 12 triangles.
    EXPECT_EQ(viewport.triangleCount(), 12u) << "hidden models and hidden layers are not drawn";
    EXPECT_EQ(viewport.segmentCount(), 2u);

    // The size fixes the pick coordinates: (200, 150) is the centre of a 400 x 300 view.
    viewport.resize(400, 300);
    Buffer<UUID> ids;
    ids.push_back(box.id());
    viewport.frameModels(ids);
    // The framed box spans 0..0.02 on every axis, so the target is its centre, 0.01.
    EXPECT_TRUE(Near(viewport.target(), Vector3d(0.01, 0.01, 0.01)));
    EXPECT_GT(viewport.distance(), 0.0);

    // The framed box is what the middle of the view shows; a corner shows nothing.
    viewport.rebuildScene();
    EXPECT_EQ(viewport.pickModel(QPoint(200, 150)), box.id());
    EXPECT_FALSE(viewport.pickModel(QPoint(1, 1)).isValid());

    // A focus request of the scene frames the objects it names.
    Buffer<UUID> far_box;
    far_box.push_back(on_layer.id());
    manager.lookup().setViewportFocus(AutoZoomFocus::e_models, far_box);
    // The focus request arrives through the event loop. on_layer spans 2..2.02, so the target
    // becomes 2.01 on every axis.
    PumpUntil([&] { return Near(viewport.target(), Vector3d(2.01, 2.01, 2.01)); });
    EXPECT_TRUE(Near(viewport.target(), Vector3d(2.01, 2.01, 2.01)));
}

TEST(DynamicScaleBarLogicTest, NiceLengths) {
    // The expected values round down to 1, 2 or 5 times a power of ten: 120 gives 100, 0.9 gives
    // 0.5, 0.3 gives 0.2, and 7e-4 gives 5e-4. Zero, negative and NaN lengths give 0.
    const std::pair<double, double> cases[] = {{120, 100}, {0.9, 0.5},       {0.3, 0.2},
                                               {1, 1},     {7e-4, 5e-4},     {0, 0},
                                               {-5, 0},    {std::nan(""), 0}};
    for (const auto& [max_length, expected] : cases) {
        // The tolerance scales with the expected value, so the cases that expect 0 must match
        // exactly.
        EXPECT_NEAR(DynamicScaleBarLogic::NiceLength(max_length), expected, expected * 1e-12)
            << max_length;
    }
}

TEST(QTErrorDialogTest, AWorkerCallIsPostedToTheUIThread) {
    auto [log, sink] = LogCollector::Create();
    const u32 before = QTErrorDialog::OpenDialogCount();
    // The worker logs the error at once, but the dialog widget is created only later, on the
    // user-interface thread.
    std::thread worker([log] { QTErrorDialog::CreateErrorDialog(TR("Worker failure"), log); });
    worker.join();
    EXPECT_TRUE(sink->contains("Worker failure", LogLevel::Error)) << "logged at once";
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), before) << "no widget made on the worker";
    // Pumping delivers the posted request, and the dialog appears.
    PumpUntil([&] { return QTErrorDialog::OpenDialogCount() > before; });
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), before + 1);
    QTErrorDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QTErrorDialog*>(widget)) {
            dialog = d;
        }
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(dialog->text(), "Worker failure");
    dialog->close();
    Pump();
    // The count falls only once the closed dialog has really been deleted, so pending deferred
    // deletes are run here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), before);

    QTErrorDialog::CreateErrorDialog(Exception(TR("Direct failure")), log);
    // On the user-interface thread the dialog is created during the call itself, with no pumping.
    EXPECT_EQ(QTErrorDialog::OpenDialogCount(), before + 1) << "on the UI thread: at once";
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QTErrorDialog*>(widget)) {
            d->close();
        }
    }
    // Closing all error dialogs and running their deferred deletes keeps any dialog from outliving
    // the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace Kavro
