/*
 * Tests the "Print" entry points of PrintRibbonGroup against a fixture scene whose slicer is a
 * fake backend. The entry points covered are the scene tree button, the ribbon button with its
 * printer menu, PrintToSelected and PrintContextMenuCallback. Each test builds models under a
 * write lock, drives widgets with QTest or calls the static entry points, then reads the outcome
 * back through the helpers. Outcomes checked are printers, visibility, selection, the properties
 * dialog and the undo history. SetUp runs the base fixture first, since the UI setup call uses its
 * manager and windows.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <limits>
#include <map>

#include "Kavro/DesignObjectDialog.h"
#include "PrintContextMenuCallback.h"
#include "PrintDialog.h"
#include "PrintEntryFixture.h"
#include "TestSupport/FakeSlicer.h"

namespace Kavro {
namespace {

using Test::PrintEntryFixture;

class PrintRibbonGroupTest : public PrintEntryFixture {
protected:
    // The fake slicer is registered before the interface is set up, and the base fixture must run
    // first to create manager and windows.
    void SetUp() override {
        PrintEntryFixture::SetUp();
        SlicerBackendFactory::registerBackend(new Kavro::Test::FakeSlicer);
        BeadlineInterfaceSetupUIForKavro(manager.get(), windows.get());
    }
    // Own visibility of every model and layer of the scene.
    std::map<UUID, bool> visibility() const {
        std::map<UUID, bool> out;
        auto lock = manager->lookup().readLock();
        for (const Model& model : manager->lookup().allModels()) {
            out[model.id()] = model.isDesignVisible();
        }
        return out;
    }
    // Effective visibility, which is what hiding by "Print" changes.
    bool visible(const Model& model) const {
        auto lock = manager->lookup().readLock();
        return model.isVisible();
    }
    // The properties dialog's target and whether its page is the print dialog.
    std::pair<UUID, bool> properties() const {
        DesignObjectDialog* dialog = manager->propertiesDialog();
        if (!dialog || !dialog->target()) {
            return {UUID(), false};
        }
        const auto editors = dialog->editors();
        return {dialog->target()->id(),
                editors.size() == 1 && qobject_cast<PrintDialog*>(editors.front()) != nullptr};
    }
    // Consumes the history. Each undo is applied, so afterwards the scene is back at its oldest
    // state and the steps are available to redo. Names come most recent first.
    std::vector<std::string> undoNames() {
        std::vector<std::string> names;
        DesignObjectLookup& lookup = manager->lookup();
        while (lookup.canUndo()) {
            names.push_back(lookup.undoName().text().c_str());
            lookup.undo();
        }
        return names;
    }
};

TEST_F(PrintRibbonGroupTest, HasSpacialSizeOnAScene) {
    const Model cube = addBox("Cube");
    // Zero height: a flat plate still counts as having spatial size.
    const Model plate = addBox("Plate", {0.1, 0, 0}, {0.05, 0.05, 0});
    const Model printer = addPrinter("Printer");
    Model empty_group, group, nan_model;
    {
        auto lock = manager->lookup().writeLock();
        empty_group = cube.parent().createChild();
        group = cube.parent();
        // A NaN scale makes this model's bounds not numbers, so it must be rejected like an empty
        // group.
        nan_model = plate.parent().createChild();
        ShapeConstructors::RectangularPrism(*nan_model.createChildGeometry());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        nan_model.setTransform(Matrix4d::Scale(Vector3d(nan, nan, nan)));
    }
    const struct {
        const char* name;
        Model model;
        bool expected;
    } cases[] = {
        {"cube", cube, true},
        {"flat plate", plate, true},
        {"group holding the cube", group, true},
        {"empty group", empty_group, false},
        {"not a number", nan_model, false},
        {"printer", printer, false},
        {"print volume", printer.child(0), false},
        {"toolpath", printer.child(1), false},
        {"bed model", printer.child(0).child(1), false},
        {"invalid", Model(), false},
    };
    // The case name is streamed so a failure says which model broke.
    for (const auto& c : cases) {
        EXPECT_EQ(PrintRibbonGroup::HasSpacialSize(c.model), c.expected) << c.name;
    }
}

// "Print" with no printer in the scene: a new printer shows with the selection alone, framed
// by its print volume, its properties open on the print dialog; three steps undo back to the
// scene as it was and redo to the same printer.
TEST_F(PrintRibbonGroupTest, PrintWithoutPrinterThenUndoAndRedoExactly) {
    const Model cube = addBox("Cube");
    const Model other = addBox("Other", {0.1, 0, 0});
    const Model hidden = addBox("Hidden", {0.2, 0, 0});
    {
        auto lock = manager->lookup().writeLock();
        // A copy is needed because hidden is const. This model starts hidden, so it must stay
        // hidden after printing.
        Model(hidden).setDesignVisible(false);
    }
    select({cube.id()});
    Button* print = treePrintButton();
    ASSERT_NE(print, nullptr);
    ASSERT_TRUE(print->isEnabled());
    // Own-visibility snapshot of the original scene, for comparison once everything is undone.
    const std::map<UUID, bool> before = visibility();

    QTest::mouseClick(print, Qt::LeftButton);
    settle();

    const Buffer<Model> found = printers();
    ASSERT_EQ(found.size(), 1u);
    const Model printer = found.front();
    EXPECT_EQ(printer.name().text(), "3D Print 1");
    EXPECT_EQ(printer.name().id(), Translator::DefaultFastID("3d_print_name"));
    EXPECT_TRUE(visible(cube));
    EXPECT_TRUE(visible(printer));
    // The printer has three parts. Child 0 is the print volume and child 1 is the toolpath, as in
    // the cases above.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(visible(printer.child(i))) << "part " << i;
    }
    // Models outside the selection are hidden, and one that was already hidden stays so.
    EXPECT_FALSE(visible(other));
    EXPECT_FALSE(visible(hidden));
    {
        auto lock = manager->lookup().readLock();
        // The cube must lie inside the printer's build bounds.
        const Bounds3d volume = BeadlinePreview(printer).globalBuildBounds();
        const Bounds3d box = cube.getGlobalBounds();
        EXPECT_TRUE(volume.contains(box.min) && volume.contains(box.max));
    }
    EXPECT_EQ(manager->lookup().selected(), Buffer<UUID>{printer.id()});
    EXPECT_EQ(properties(), std::make_pair(printer.id(), true));

    const std::map<UUID, bool> after = visibility();
    const u64 state = manager->lookup().historyState();
    // Undoing the click takes three steps, most recent first: showing, hiding and creating the
    // printer.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Visible", "Invisible", "New"}));
    EXPECT_FALSE(manager->lookup().model(printer.id()).valid());
    EXPECT_TRUE(printers().empty());
    EXPECT_EQ(visibility(), before);

    // Three redos must leave nothing to redo and the same history state and visibility as right
    // after the click.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(manager->lookup().redo()) << "redo " << i;
    }
    EXPECT_FALSE(manager->lookup().canRedo());
    EXPECT_EQ(manager->lookup().historyState(), state);
    ASSERT_EQ(printers().size(), 1u);
    EXPECT_EQ(printers().front().id(), printer.id());
    EXPECT_EQ(visibility(), after);
}

// Selections with nothing to print leave the scene and its history alone and keep "Print"
// disabled; a flat plate prints.
TEST_F(PrintRibbonGroupTest, NothingToPrintDoesNothing) {
    const Model cube = addBox("Cube");
    const Model plate = addBox("Plate", {0.1, 0, 0}, {0.05, 0.05, 0});
    const Model printer = addPrinter("Printer");
    Model empty_group, nan_model;
    {
        auto lock = manager->lookup().writeLock();
        empty_group = cube.parent().createChild();
        nan_model = cube.parent().createChild();
        ShapeConstructors::RectangularPrism(*nan_model.createChildGeometry());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        nan_model.setTransform(Matrix4d::Scale(Vector3d(nan, nan, nan)));
    }
    Button* print = treePrintButton();
    ASSERT_NE(print, nullptr);
    const struct {
        const char* name;
        Buffer<UUID> ids;
    } cases[] = {
        {"nothing", {}},
        {"unknown id", {UUID::CreateUUID()}},
        {"the printer and its parts",
         {printer.id(), printer.child(0).id(), printer.child(1).id(), printer.child(2).id()}},
        {"an empty group", {empty_group.id()}},
        {"bounds that are not numbers", {nan_model.id()}},
    };
    for (const auto& c : cases) {
        select(c.ids);
        EXPECT_FALSE(print->isEnabled()) << c.name;
        // Called directly, bypassing the disabled button. Each case must add no undo step, no
        // printer and hide nothing.
        PrintRibbonGroup::PrintToSelected(manager.get(), c.ids, PopupInfo());
        EXPECT_FALSE(manager->lookup().canUndo()) << c.name;
        EXPECT_EQ(printers().size(), 1u) << c.name;
        EXPECT_TRUE(visible(cube)) << c.name;
    }
    select({plate.id()});
    EXPECT_TRUE(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(manager->lookup().canUndo());
    EXPECT_TRUE(visible(plate));
    // Printing the plate hides the unselected cube.
    EXPECT_FALSE(visible(cube));
}

// With two printers the ribbon button and "Print" use the first; the menu lists both.
TEST_F(PrintRibbonGroupTest, TwoPrintersInTheMenuAndTheFirstOneOpens) {
    const Model cube = addBox("Cube");
    const Model first = addPrinter("Workshop");
    // A printer with an empty name is listed under a numbered fallback name.
    const Model second = addPrinter("");
    Button* button = ribbonPrintButton();
    ASSERT_NE(button, nullptr);
    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);

    // The menu is filled only when about to show.
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{"Workshop", "3D Printer 2", "--", "New 3D Printer..."}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(manager->lookup().selected(), Buffer<UUID>{second.id()});
    EXPECT_EQ(properties(), std::make_pair(second.id(), true));

    // A click at x 8, near the left edge of the button, opens the first printer without touching
    // history.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    EXPECT_EQ(manager->lookup().selected(), Buffer<UUID>{first.id()});
    EXPECT_EQ(properties(), std::make_pair(first.id(), true));
    EXPECT_FALSE(manager->lookup().canUndo()) << "opening a printer changes nothing";

    PrintRibbonGroup::PrintToSelected(manager.get(), {cube.id()}, PopupInfo());
    EXPECT_TRUE(visible(first));
    EXPECT_TRUE(visible(second)) << "another printer is the application's and stays";
    EXPECT_EQ(properties().first, first.id());

    // A menu shown again holds no old entries; a new printer gets the next number and opens.
    emit menu->aboutToShow();
    // Four entries again, not eight: the old entries were dropped before refilling.
    ASSERT_EQ(menu->actions().size(), 4);
    // "New 3D Printer..." creates a printer, and it is named "3D Print 3" after the two existing
    // ones.
    menu->actions()[3]->trigger();
    ASSERT_EQ(printers().size(), 3u);
    const Model third = printers()[2];
    EXPECT_EQ(third.name().text(), "3D Print 3");
    EXPECT_EQ(properties(), std::make_pair(third.id(), true));
}

// A reopened scene with a damaged printer: it is completed and gets default settings.
TEST_F(PrintRibbonGroupTest, DamagedPrinterIsCompletedWithDefaults) {
    const Model cube = addBox("Cube");
    // A printer root with one child instead of three and settings metadata that is not valid JSON.
    Model damaged = Model::CreateRoot(BeadlinePreview::TypeName());
    {
        auto lock = manager->lookup().writeLock();
        damaged.createChild();
        damaged.setMetaData(BeadlinePreview::EngineSettingsMetaDataKey(), "{not json");
        manager->lookup().addModel(damaged);
    }
    // Printing reuses the damaged printer rather than adding one, fills in its missing parts and
    // falls back to default settings.
    PrintRibbonGroup::PrintToSelected(manager.get(), {cube.id()}, PopupInfo());
    ASSERT_EQ(printers().size(), 1u);
    auto lock = manager->lookup().readLock();
    EXPECT_EQ(damaged.childCount(), 3u);
    EXPECT_EQ(BeadlinePreview(damaged).engineSettings().printer.machine_width,
              PrinterProfile().machine_width);
    EXPECT_TRUE(damaged.isVisible());
}

// Only the action the callback added last prints; a foreign action, or one at the address of
// an action of a menu that is gone, never does.
TEST_F(PrintRibbonGroupTest, ContextMenuPrintsOnlyFromItsOwnAction) {
    const Model cube = addBox("Cube");
    Model empty_group;
    {
        auto lock = manager->lookup().writeLock();
        empty_group = cube.parent().createChild();
    }
    PrintContextMenuCallback callback;
    {
        QMenu menu;
        // With only an empty group selected nothing is added and no print action is remembered.
        callback.addContextMenuItems(manager.get(), menu, {empty_group.id()});
        EXPECT_TRUE(menu.isEmpty());
        EXPECT_EQ(callback.printAction(), nullptr);
    }
    auto menu = std::make_unique<QMenu>();
    callback.addContextMenuItems(manager.get(), *menu, {empty_group.id(), cube.id()});
    ASSERT_NE(callback.printAction(), nullptr);
    EXPECT_EQ(callback.printAction()->text(), "Print");
    EXPECT_FALSE(callback.printAction()->icon().isNull());

    QAction foreign("Print");
    // Neither a foreign action with the same text nor a null action may print.
    callback.contextMenu(manager.get(), &foreign, {cube.id()}, PopupInfo());
    callback.contextMenu(manager.get(), nullptr, {cube.id()}, PopupInfo());
    // Replacing the pointer destroys the old menu and its action, so the callback must no longer
    // report it.
    menu = std::make_unique<QMenu>();  // the old menu and its action are gone
    EXPECT_EQ(callback.printAction(), nullptr);
    // New actions may land at the freed address. None of them is the callback's action, so none
    // prints.
    for (int i = 0; i < 8; ++i) {
        callback.contextMenu(manager.get(), menu->addAction("Other"), {cube.id()}, PopupInfo());
    }
    EXPECT_FALSE(manager->lookup().canUndo());
    EXPECT_TRUE(printers().empty());

    // Through the registry of the model manager, as the scene tree's menu does.
    QMenu tree_menu;
    // The manager's registry builds the single "Print" entry and runs it, as the scene tree's menu
    // does.
    manager->buildContextMenu(tree_menu, {cube.id()});
    ASSERT_EQ(tree_menu.actions().size(), 1);
    manager->runContextMenuAction(tree_menu.actions().front(), {cube.id()}, PopupInfo());
    EXPECT_EQ(printers().size(), 1u);
    EXPECT_EQ(properties().first, printers().front().id());
}

// The scene tree's button follows the selection, and a scene tree that is gone takes its
// button's connections along.
TEST_F(PrintRibbonGroupTest, TreeButtonFollowsTheSelection) {
    const Model cube = addBox("Cube");
    Button* print = treePrintButton();
    ASSERT_NE(print, nullptr);
    EXPECT_FALSE(print->isEnabled());
    select({cube.id()});
    EXPECT_TRUE(print->isEnabled());
    select({});
    EXPECT_FALSE(print->isEnabled());
    // The tree and its button are destroyed. The selection changes that follow must not reach the
    // destroyed button.
    windows->setSceneTreeContainer(nullptr);
    tree.reset();
    select({cube.id()});
    select({});
}

}  // namespace
}  // namespace Kavro
