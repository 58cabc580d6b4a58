/*
 * Runs two end-to-end tests that use the real openscad program, each skipped when openscad is not
 * on the PATH. A .scad file is read through OpenSCADFactory into a QTModelManager, and the tests
 * check the resulting model tree, the scene tree and the two editor pages of the properties
 * dialog: the customizer page at editor index 0 and the code page at index 1. Each test enables
 * SCADModelLogic for its manager and sets the animation scale to zero before it starts. At the end
 * it disables the logic, clears the history and sets the scale back to 1.0, so later tests start
 * from the same settings.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/GenericOptionsGroup.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/WidgetOptions.h"
#include "SCADTestSupport.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadLink/SCADCodeDialog.h"
#include "ScadLink/SCADModelLogic.h"
#include "ScadLink/SCADPropertiesDialog.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

using Kavro::Test::WaitWhile;

// Returns the x extent of the model's global bounds times 1000, read under a read lock. The tests
// expect cube(10) to give 10.0 here, so the bounds are scaled by 1000 to compare against the sizes
// written in the code.
double Width(QTModelManager& manager, const Model& model) {
    RLock lock = manager.lookup().readLock();
    const Bounds3d b = model.getGlobalBounds();
    return (b.max[0] - b.min[0]) * 1000.0;
}

// A .scad with a slider variable and two named shapes, through the file factory, the model
// logic and both pages, with the real openscad.
TEST(SCADPagesEndToEndTest, SliderEvaluateErrorAndSubModelFocus) {
    // The test drives the real program, so it cannot run without openscad installed.
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    // Empties the program setting, which the other test file points at fake scripts, so no path
    // left by earlier tests is used.
    OpenSCADOptions::Program().set("");
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadpages");
    // Writes a slider variable with range [5:5:40] and two shapes whose trailing comments give the
    // names Block and Tower.
    std::ofstream(dir / "parts.scad") << "size = 10; // [5:5:40]\n"
                                         "cube(size); // Block\n"
                                         "translate([50, 0, 0]) cube(10); // Tower\n";
    QTModelManager manager;
    SCADModelLogic::SetEnabled(true, &manager);
    Buffer<UUID> scenes;
    // The factory reads the file into the manager's lookup and appends the ids of the new scenes
    // to `scenes`.
    ASSERT_TRUE(OpenSCADFactory::DefaultFactory().readFileWithDefaultSettings(
        File(String((dir / "parts.scad").string())), manager.lookup(), scenes));
    Model root;
    Model block;
    Model tower;
    {
        RLock lock = manager.lookup().readLock();
        // The scene's first child is the SCAD root, and the root's two children are the two named
        // shapes in code order.
        root = manager.lookup().model(scenes[0]).child(0);
        ASSERT_EQ(root.childCount(), 2u);
        block = root.child(0);
        tower = root.child(1);
        EXPECT_EQ(block.name().text().view(), "Block");
        EXPECT_EQ(tower.name().text().view(), "Tower");
    }
    // With size = 10, cube(size) is 10 wide.
    EXPECT_NEAR(Width(manager, block), 10.0, 1e-3);
    {
        // The scene tree shows both shapes by name.
        SceneTreeWidget tree(&manager);
        tree.rebuild();
        QTreeWidgetItem* block_item = tree.itemFor(block.id());
        QTreeWidgetItem* tower_item = tree.itemFor(tower.id());
        ASSERT_TRUE(block_item && tower_item);
        EXPECT_EQ(block_item->text(0), QStringLiteral("Block"));
        EXPECT_EQ(tower_item->text(0), QStringLiteral("Tower"));
    }

    // The unique_ptr owns the dialog until reset() below, which runs while the model logic is
    // still enabled.
    std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(root.id()));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->editorCount(), 2u);
    auto* customizer = dynamic_cast<SCADPropertiesDialog*>(dialog->editors()[0]);
    auto* code = dynamic_cast<SCADCodeDialog*>(dialog->editors()[1]);
    ASSERT_TRUE(customizer && code);
    EXPECT_EQ(customizer->customDialogTitle().text(), "SCAD Properties");
    EXPECT_EQ(code->customDialogTitle().text(), "SCAD Code");

    // Moving the slider rebuilds the model: a change that is not saved yet.
    u64 changes = manager.lookup().untrackedChanges();
    ASSERT_FALSE(customizer->optionWidgets().empty());
    auto* slider = qobject_cast<QSlider*>(customizer->optionWidgets()[0]->editorFor("size"));
    ASSERT_NE(slider, nullptr);
    // Holding the slider down around setValue makes the change look like a finished drag. Position
    // 3 on a slider starting at 5 with step 5 gives 5 + 3 * 5 = 20.
    slider->setSliderDown(true);
    slider->setValue(3);  // 5 + 3 * 5 = 20
    slider->setSliderDown(false);
    // WaitWhile returns false when the wait times out, so the assertion stops the test instead of
    // letting it read half-built geometry.
    ASSERT_TRUE(WaitWhile([&] { return customizer->isRebuilding(); }));
    EXPECT_NEAR(Width(manager, block), 20.0, 1e-3);
    EXPECT_GT(manager.lookup().untrackedChanges(), changes) << "the rebuild counts as a change";
    changes = manager.lookup().untrackedChanges();
    {
        RLock lock = manager.lookup().readLock();
        // After the rebuild, the first child still has Block's id, so `block` still refers to the
        // rebuilt shape.
        EXPECT_EQ(root.child(0).id(), block.id()) << "the sub-model keeps its id";
    }

    // Editing the code and Evaluate.
    QString text = code->editor()->toPlainText();
    // `text` keeps the edited code so that it can be restored after the syntax error below.
    text.replace("cube(10); // Tower", "cube(30); // Tower");
    code->editor()->setPlainText(text);
    code->evaluateSlot();
    ASSERT_TRUE(WaitWhile([&] { return code->isEvaluating(); }));
    EXPECT_EQ(code->statusLabel()->text(), QStringLiteral("Evaluation complete."));
    EXPECT_NEAR(Width(manager, tower), 30.0, 1e-3);
    EXPECT_GT(manager.lookup().untrackedChanges(), changes) << "the evaluation counts as a change";

    // A syntax error marks its line and keeps the geometry.
    code->editor()->setPlainText(text + "cube(;\n");
    code->evaluateSlot();
    ASSERT_TRUE(WaitWhile([&] { return code->isEvaluating(); }));
    EXPECT_EQ(code->statusLabel()->text(),
              QStringLiteral("Evaluation failed. See the marked lines."));
    ASSERT_FALSE(code->editor()->diagnostics().empty());
    EXPECT_EQ(code->editor()->diagnostics()[0].line, 4u);
    // The failed evaluation leaves the tower at the width of the last good evaluation.
    EXPECT_NEAR(Width(manager, tower), 30.0, 1e-3);

    // Back to good code, then selecting a shape bolds its code.
    code->editor()->setPlainText(text);
    code->evaluateSlot();
    ASSERT_TRUE(WaitWhile([&] { return code->isEvaluating(); }));
    // The selection is set under a write lock. The slot is then called by hand so that the code
    // page picks up the selected tower.
    code->revertSlot();
    {
        WLock lock = manager.lookup().writeLock();
        manager.lookup().setSelected({tower.id()}, false);
    }
    code->onModelSelectedSlot({}, true);
    const QString shown = code->editor()->toPlainText();
    const int at = int(shown.indexOf("translate([50"));
    // The bold range starts at the tower's statement and ends one character past its ';', so the
    // trailing name comment is not bolded.
    EXPECT_EQ(code->editor()->boldStart(), u32(at));
    EXPECT_EQ(code->editor()->boldEnd(), u32(shown.indexOf("; // Tower") + 1));
    dialog.reset();
    SCADModelLogic::SetEnabled(false, nullptr);
    manager.lookup().clearHistory();
    WidgetOptions::animation_scale.set(1.0);
}

// Files opened as a user opens them: both pages show the file's code and variables at once.
TEST(SCADPagesEndToEndTest, AnOpenedFileShowsItsCodeAndVariables) {
    // One of the example files installed with openscad; the test skips if it is absent.
    const fs::path example = "/usr/share/openscad/examples/Basics/CSG.scad";
    if (QStandardPaths::findExecutable("openscad").isEmpty() || !fs::exists(example)) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    OpenSCADOptions::Program().set("");
    WidgetOptions::animation_scale.set(0.0);
    const fs::path dir = Kavro::Test::MakeTempDir("scadopen");
    std::ofstream(dir / "sized.scad") << "/* [Size] */ x = 10; // [0:100]\ncube(x);\n";
    QTModelManager manager;
    SCADModelLogic::SetEnabled(true, &manager);
    // Both files are loaded into the same manager, and each gets its own dialog.
    for (const fs::path& file : {example, dir / "sized.scad"}) {
        Buffer<UUID> scenes;
        ASSERT_TRUE(OpenSCADFactory::DefaultFactory().readFileWithDefaultSettings(
            File(String(file.string())), manager.lookup(), scenes));
        Model model;
        {
            RLock lock = manager.lookup().readLock();
            model = manager.lookup().model(scenes[0]).child(0);
        }
        std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(model.id()));
        ASSERT_TRUE(dialog && dialog->editorCount() == 2u);
        auto* customizer = dynamic_cast<SCADPropertiesDialog*>(dialog->editors()[0]);
        auto* code = dynamic_cast<SCADCodeDialog*>(dialog->editors()[1]);
        ASSERT_TRUE(customizer && code);
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_TRUE(code->showsCodePage()) << file;
        EXPECT_TRUE(code->allowFinish());
        // The code page shows the file's text exactly as read from disk.
        EXPECT_EQ(code->editor()->toPlainText().toStdString(), text);
        // Nothing has been edited yet, so there is nothing to revert.
        EXPECT_FALSE(code->revertButton()->isEnabled());
        if (file == example) {
            EXPECT_TRUE(customizer->showsHelp()) << "CSG.scad declares no variables";
        } else {
            EXPECT_FALSE(customizer->showsHelp());
            ASSERT_FALSE(customizer->optionWidgets().empty());
            EXPECT_EQ(customizer->optionWidgets()[0]->group().title().view(), "Size");
            EXPECT_TRUE(customizer->optionWidgets()[0]->group().hasOption("x"));
        }
    }
    SCADModelLogic::SetEnabled(false, nullptr);
    manager.lookup().clearHistory();
    WidgetOptions::animation_scale.set(1.0);
}

}  // namespace
