/*
 * Tests SCADPropertiesDialog, the page that shows a SCAD model's variables as editable option
 * groups, along with the number and vector fields of GenericOptionsGroup. The fixture owns one
 * QTModelManager: addModel places SCAD code, and optionally a child slice of it, into a new scene,
 * and page opens a dialog on a model and fills its widgets. Several tests swap openscad for fake
 * shell scripts through OpenSCADOptions::Program to control timing and failure, and TearDown
 * resets that setting. Tests that need real geometry skip when openscad is absent. Helpers type
 * into fields as a user does and wait for rebuilds to end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "Kavro/QTModelManager.h"
#include "Panelkit/GenericOptionsGroup.h"
#include "Plintor/ProcessRunner.h"
#include "SCADTestSupport.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADPropertiesDialog.h"
#include "Scenia/Scene.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

class SCADPropertiesDialogTest : public ::testing::Test {
protected:
    // Several tests point the program setting at fake scripts, so it is emptied after each test.
    // The history is also cleared so no undo state carries over.
    void TearDown() override {
        OpenSCADOptions::Program().set("");
        manager.lookup().clearHistory();
    }
    // A scene with a SCAD model of that code; with `child`, also a child SCAD model holding
    // the slice `child` of the code.
    Model addModel(StringView code, StringView child = {}) {
        // The scene is local; AddScene hands it to the lookup. The result is the deepest model
        // created, which is the child when `child` is given.
        Scene scene("scene");
        Model result = Kavro::Test::NewSCADChild(scene, code).model();
        if (!child.empty()) {
            result = Kavro::Test::NewSCADChild(result, child).model();
        }
        Kavro::Test::AddScene(manager.lookup(), scene);
        return result;
    }
    std::unique_ptr<SCADPropertiesDialog> page(const Model& model) {
        // updateValues is called once here so the option widgets exist before the test reads them.
        auto p = std::make_unique<SCADPropertiesDialog>(&manager);
        p->setTarget(QTDesignObject::Create(&manager, model.id()));
        p->updateValues();
        return p;
    }
    // Collects option names from every group widget in display order, so a test can check both
    // which variables a page shows and their order.
    static std::vector<std::string> Names(const SCADPropertiesDialog& p) {
        std::vector<std::string> names;
        for (const GenericOptionsGroup* w : p.optionWidgets()) {
            for (const String& n : w->group().optionNames()) {
                names.push_back(n.toStdString());
            }
        }
        return names;
    }
    QTModelManager manager;
};

TEST_F(SCADPropertiesDialogTest, GroupsOfTheCodeOrTheHelpPage) {
    // Code without variables shows the help page and no option widgets.
    auto plain = page(addModel("cube(5);"));
    EXPECT_TRUE(plain->showsHelp());
    EXPECT_TRUE(plain->optionWidgets().empty());
    EXPECT_EQ(plain->customDialogTitle().text(), "SCAD Properties");

    // `a` has no group, `b` is in Size, and `c` is under Hidden. That gives the Parameters, Size
    // and Resolution widgets.
    const Model model =
        addModel("a = 1;\n/* [Size] */\nb = 2; // [0:10]\n/* [Hidden] */ c = 3;\ncube(a);");
    auto p = page(model);
    EXPECT_FALSE(p->showsHelp());
    ASSERT_EQ(p->optionWidgets().size(),
              3u);  // Parameters, Size, Resolution (Hidden has none shown)
    const GenericOptionsGroup* first = p->optionWidgets()[0];
    // A second updateValues on the same code must reuse the widget objects, which the pointer
    // comparison checks.
    p->updateValues();
    EXPECT_EQ(p->optionWidgets()[0], first) << "unchanged code keeps its widgets";

    // Emptied and restored code builds the widgets again.
    {
        WLock lock = manager.lookup().writeLock();
        // Model code is changed only under a write lock. Empty code switches the page back to
        // help.
        SCADModel(model).setSCAD("");
    }
    p->updateValues();
    EXPECT_TRUE(p->showsHelp());
    EXPECT_TRUE(p->optionWidgets().empty());
    {
        WLock lock = manager.lookup().writeLock();
        SCADModel(model).setSCAD(
            "a = 1;\n/* [Size] */\nb = 2; // [0:10]\n/* [Hidden] */ c = 3;\ncube(a);");
    }
    p->updateValues();
    EXPECT_EQ(p->optionWidgets().size(), 3u);
}

TEST_F(SCADPropertiesDialogTest, SubModelShowsTheVariablesItUses) {
    // Shape A uses width directly. Shape B reaches depth only through outer, inner and d2, so a
    // sub-model's variables are found through module and function calls. height and unused appear
    // in neither list, and the resolution options always follow.
    const StringView root =
        "width = 1;\nheight = 2;\ndepth = 3;\nunused = 4;\n"
        "function d2() = depth * 2;\n"
        "module inner() { cube(d2()); }\n"
        "module outer() { inner(); }\n"
        "cube(width); // A\n"
        "outer(); // B\n";
    auto a = page(addModel(root, "cube(width);"));
    EXPECT_EQ(Names(*a), (std::vector<std::string>{"width", "resolution_fn", "resolution_fa",
                                                   "resolution_fs"}));
    auto b = page(addModel(root, "outer();"));
    EXPECT_EQ(Names(*b), (std::vector<std::string>{"depth", "resolution_fn", "resolution_fa",
                                                   "resolution_fs"}));
}

TEST_F(SCADPropertiesDialogTest, StoredValuesShowAndTheFirstGroupWins) {
    // `a` is declared in two groups, and the stored options set it to 7, which replaces both code
    // defaults of 1 and 2.
    const Model model = addModel("/* [One] */ a = 1;\n/* [Two] */ a = 2;\ncube(a);");
    {
        WLock lock = manager.lookup().writeLock();
        GenericOptionGroup stored("s", "s");
        stored.addOption(
            GenericOption("a", GenericOptionKind::e_number, GenericValueType::e_number, "7"));
        SCADModel(model).setOptions(stored);
    }
    auto p = page(model);
    ASSERT_EQ(p->optionWidgets().size(), 3u);
    EXPECT_EQ(p->optionWidgets()[0]->group().option("a")->value.view(), "7");
    // The second widget also has a field for `a`, and it shows the stored 7.
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[1]->editorFor("a"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("7"));
}

TEST_F(SCADPropertiesDialogTest, NumberFieldsRefuseWhatIsNoNumber) {
    // A bare option group is built outside any dialog, so only the field checks of
    // GenericOptionsGroup are tested here.
    GenericOptionGroup group("g", "g");
    group.addOption(
        GenericOption("n", GenericOptionKind::e_number, GenericValueType::e_number, "5"));
    group.addOption(
        GenericOption("v", GenericOptionKind::e_vector, GenericValueType::e_vector, "[1, 2]"));
    GenericOptionsGroup widget(group, false);
    QSignalSpy finished(&widget, &GenericOptionsGroup::editingFinished);
    auto* n = qobject_cast<QLineEdit*>(widget.editorFor("n"));
    // Each rejected text covers a different case: overflow to infinity, nan, a comma as decimal
    // mark, empty text and inf. Each one puts back the last good value, 5, and never emits
    // editingFinished.
    for (const char* bad : {"1e400", "nan", "1,5", "", "inf"}) {
        n->setText(QString::fromLatin1(bad));
        emit n->editingFinished();
        EXPECT_EQ(n->text(), QStringLiteral("5")) << bad;
    }
    EXPECT_EQ(finished.count(), 0);
    // Surrounding spaces are trimmed, so " 6.5 " is stored as 6.5 and reported once.
    n->setText(QStringLiteral(" 6.5 "));
    emit n->editingFinished();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(widget.group().option("n")->value.view(), "6.5");
    // Finishing again with the same value must not report another change.
    emit n->editingFinished();  // no change: nothing sent
    EXPECT_EQ(finished.count(), 1);
    auto* v = qobject_cast<QLineEdit*>(widget.editorFor("v"));
    // A vector holding anything but numbers is refused, and the old value stays.
    v->setText(QStringLiteral("[1; cube(9)]"));
    emit v->editingFinished();
    EXPECT_EQ(widget.group().option("v")->value.view(), "[1, 2]");
    // An accepted vector is stored in a normal form with a space after each comma: [3,4.5] becomes
    // [3, 4.5].
    v->setText(QStringLiteral("[3,4.5]"));
    emit v->editingFinished();
    EXPECT_EQ(widget.group().option("v")->value.view(), "[3, 4.5]");
}

TEST_F(SCADPropertiesDialogTest, ALongStringDefaultIsShownWhole) {
    // 40000 characters is longer than QLineEdit's default maximum length of 32767. The length
    // checks below fail if the field keeps that limit.
    const std::string text(40000, 'x');
    const Model model = addModel(String("label = \"" + text + "\";\ncube(1);"));
    auto p = page(model);
    ASSERT_FALSE(p->optionWidgets().empty());
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("label"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().size(), qsizetype(text.size()));
    field->setFocus();
    // The cursor is moved to the end first, so the two typed characters are appended rather than
    // replacing text.
    field->end(false);
    QTest::keyClicks(field, "yz");
    EXPECT_EQ(field->text().size(), qsizetype(text.size() + 2)) << "typing goes on at the end";
}

// Waits for the page's rebuild to finish (events processed meanwhile).
bool WaitForRebuild(SCADPropertiesDialog& p, int ms = 20000) {
    // Returns false if the page is still rebuilding after `ms` milliseconds, 20 s by default.
    return Kavro::Test::WaitWhile([&p] { return p.isRebuilding(); }, ms);
}

TEST_F(SCADPropertiesDialogTest, ANewEditStopsTheRunningBuildAndItsLateCompletionIsIgnored) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadpage");
    // The fake openscad sleeps for 30 s, so no build finishes while the test runs.
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    const Model model = addModel("a = 1;\ncube(a);");
    auto p = page(model);
    // One widget for `a` and one for the resolution options.
    ASSERT_EQ(p->optionWidgets().size(), 2u);
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("a"));
    QSignalSpy done(p.get(), &SCADPropertiesDialog::rebuildFinishedSignal);

    field->setText("2");
    emit field->editingFinished();
    EXPECT_TRUE(p->isRebuilding());
    // Polls until the fake child process has started, so the second edit is made while a build is
    // really running.
    while (ProcessRunner::RunningChildren() == 0) {
        QTest::qWait(5);
    }
    // The second edit stops the first build: at most one openscad runs.
    field->setText("3");
    emit field->editingFinished();
    // The first process must be stopped before or as the second starts.
    EXPECT_LE(ProcessRunner::RunningChildren(), 1u);
    // The wait gives the stopped build time to end. The page must still be rebuilding for the
    // second edit, and no finish signal may have been sent.
    QTest::qWait(100);
    EXPECT_TRUE(p->isRebuilding()) << "the stopped build's completion leaves the running one";
    EXPECT_EQ(done.count(), 0);
    {
        RLock lock = manager.lookup().readLock();
        // The stored option already holds the last edit, even though no build has finished.
        EXPECT_EQ(SCADModel(model).getOptions().option("a")->value.view(), "3");
    }
}

// openscad after a pause, so that a build is still running when the test acts.
std::string SlowOpenSCAD(const fs::path& dir, const char* pause = "0.5") {
    // The script pauses and then runs the real openscad with every argument it was given.
    return Kavro::Test::WriteFakeProgram(dir, "openscad",
                                         std::string("sleep ") + pause + "; exec openscad \"$@\"");
}

double WidthMm(QTModelManager& manager, const Model& model) {
    RLock lock = manager.lookup().readLock();
    const Bounds3d b = model.getGlobalBounds();
    // Gives 0 while the model has no geometry, so the wait loops below can poll until a built size
    // shows up.
    return model.getGeometry() ? (b.max[0] - b.min[0]) * 1000.0 : 0.0;
}

// Types `text` into the option's field and presses Return, as a user does.
void TypeValue(const SCADPropertiesDialog& p, StringView name, const char* text) {
    // Uses the first widget that has a line edit for the name. selectAll makes the typed text
    // replace the old value, and Return ends the edit as a user would. If no widget has the field,
    // the test fails.
    for (GenericOptionsGroup* widget : p.optionWidgets()) {
        if (auto* field = qobject_cast<QLineEdit*>(widget->editorFor(name))) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, QString::fromUtf8(text));
            QTest::keyClick(field, Qt::Key_Return);
            return;
        }
    }
    ADD_FAILURE() << "no field " << name.toStdString();
}

TEST_F(SCADPropertiesDialogTest, ClosingThePageLetsItsBuildFinish) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadclose");
    OpenSCADOptions::Program().set(String(SlowOpenSCAD(dir)));
    const Model model = addModel("a = 1;\ncube(a);");
    auto p = page(model);
    TypeValue(*p, "a", "7");
    ASSERT_TRUE(p->isRebuilding());
    // Destroying the page during the 0.5 s pause must not cancel the build: the width still
    // reaches 7.
    p.reset();  // the window closes while openscad runs
    // The width is polled under its own read lock until it grows past the old 1.
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return WidthMm(manager, model) < 6.5; }));
    EXPECT_NEAR(WidthMm(manager, model), 7.0, 1e-3);

    // Opening another object's page meanwhile does not stop it either.
    auto again = page(model);
    TypeValue(*again, "a", "3");
    // A page for another model is opened, then `again` is replaced, which destroys the page that
    // started the build. The build still finishes with width 3.
    auto other = page(addModel("b = 2;\ncube(b);"));
    again = page(model);
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return WidthMm(manager, model) > 3.5; }));
    EXPECT_NEAR(WidthMm(manager, model), 3.0, 1e-3);
}

TEST_F(SCADPropertiesDialogTest, ASubModelEditKeepsTheRootsOtherValues) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const StringView code =
        "width = 1;\nheight = 1;\ncube(width); // A\ntranslate([20, 0, 0]) cube(height); // B\n";
    Model root;
    {
        Scene scene("scene");
        root = Kavro::Test::NewSCADChild(scene, code).model();
        Kavro::Test::AddScene(manager.lookup(), scene);
    }
    // The explicit rebuild creates sub-models A and B from the trailing name comments, so the
    // pages below have children to target.
    ASSERT_TRUE(SCADModel(root).rebuild({}, manager.lookup().lockPtr()));
    Model a;
    Model b;
    {
        RLock lock = manager.lookup().readLock();
        ASSERT_EQ(root.childCount(), 2u);
        a = root.child(0);
        b = root.child(1);
    }
    auto on_root = page(root);
    TypeValue(*on_root, "width", "5");
    ASSERT_TRUE(WaitForRebuild(*on_root));
    EXPECT_NEAR(WidthMm(manager, a), 5.0, 1e-3);

    auto on_b = page(b);
    // B's page shows only the variable B uses.
    ASSERT_EQ(Names(*on_b), (std::vector<std::string>{"height", "resolution_fn", "resolution_fa",
                                                      "resolution_fs"}));
    TypeValue(*on_b, "height", "7");
    ASSERT_TRUE(WaitForRebuild(*on_b));
    EXPECT_NEAR(WidthMm(manager, b), 7.0, 1e-3);
    // The edit made through B keeps the width stored from the root's page. The root's stored
    // options then hold both values.
    EXPECT_NEAR(WidthMm(manager, a), 5.0, 1e-3) << "width stays 5";
    RLock lock = manager.lookup().readLock();
    const GenericOptionGroup stored = SCADModel(root).getOptions();
    ASSERT_TRUE(stored.option("width") && stored.option("height"));
    EXPECT_EQ(stored.option("width")->value.view(), "5");
    EXPECT_EQ(stored.option("height")->value.view(), "7");
}

TEST_F(SCADPropertiesDialogTest, AFileStillMissingIsSaidUnderTheOptions) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadmissing");
    // The include names a file that does not exist, relative to the source folder set below.
    const Model model = addModel("a = 1;\ninclude <../lib/gone.scad>\ncube(a);\n");
    {
        WLock lock = manager.lookup().writeLock();
        // The folder is given with a trailing slash.
        SCADModel(model).setSourceFolder(File(String(dir.string() + "/")));
    }
    auto p = page(model);
    TypeValue(*p, "a", "2");
    // openscad still builds the cube despite the missing include. The page shows a warning that
    // names the file.
    ASSERT_TRUE(WaitForRebuild(*p));
    EXPECT_NEAR(WidthMm(manager, model), 2.0, 1e-3);
    EXPECT_TRUE(p->errorLabel()->isVisibleTo(p.get()));
    EXPECT_TRUE(p->errorLabel()->text().contains("gone.scad"))
        << p->errorLabel()->text().toStdString();
}

TEST_F(SCADPropertiesDialogTest, AChangedDefaultInTheCodeWinsOverAnUntouchedValue) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const Model model = addModel("w = 4;\nh = 15;\ncube([w, 1, h]);");
    auto p = page(model);
    TypeValue(*p, "w", "6");  // stores every value on show, h = 15 too
    ASSERT_TRUE(WaitForRebuild(*p));
    {
        WLock lock = manager.lookup().writeLock();
        // The code default of h changes from 15 to 25, while w keeps its default of 4 but was set
        // to 6 by the user.
        SCADModel(model).setSCAD("w = 4;\nh = 25;\ncube([w, 1, h]);");
    }
    ASSERT_TRUE(SCADModel(model).rebuild({}, manager.lookup().lockPtr()));
    p->updateValues();
    auto* h = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("h"));
    auto* w = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("w"));
    ASSERT_TRUE(h && w);
    // h was stored as 15 without the user touching it, so the new code default of 25 replaces it.
    EXPECT_EQ(h->text(), QStringLiteral("25"));
    EXPECT_EQ(w->text(), QStringLiteral("6")) << "the user's value keeps winning";
    RLock lock = manager.lookup().readLock();
    const Bounds3d b = model.getGlobalBounds();
    // The rebuilt geometry uses both values: 25 high and 6 wide.
    EXPECT_NEAR((b.max[2] - b.min[2]) * 1000.0, 25.0, 1e-3);
    EXPECT_NEAR((b.max[0] - b.min[0]) * 1000.0, 6.0, 1e-3);
}

TEST_F(SCADPropertiesDialogTest, AModelDeletedWhileItRebuildsLeavesThePageUsable) {
    const fs::path dir = Kavro::Test::MakeTempDir("scaddelete");
    // The fake openscad fails after 0.3 s, so the build is still running when the model is
    // removed.
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "sleep 0.3; exit 1")));
    const Model model = addModel("a = 1;\ncube(a);");
    auto p = page(model);
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("a"));
    field->setText("2");
    emit field->editingFinished();
    {
        WLock lock = manager.lookup().writeLock();
        // The model's root is removed and purged while the build runs. The build's end must not
        // touch the gone model.
        manager.lookup().removeModel(model.root().id());
        manager.lookup().purgeRemoved();
    }
    ASSERT_TRUE(WaitForRebuild(*p));
    p->updateValues();  // nothing to show, nothing breaks
    // The page still has a field for `a` after updateValues.
    field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("a"));
    field->setText("3");
    emit field->editingFinished();
    // With the model gone, an edit starts no build.
    EXPECT_FALSE(p->isRebuilding()) << "no model: no build";
}

TEST_F(SCADPropertiesDialogTest, ARebuildChangesTheModelOrShowsItsError) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    // A triangle's width tells that "$fn" reached openscad: 15 mm for r = 10 with $fn = 3,
    // 20 mm at openscad's own resolution.
    const Model model = addModel("size = 10; // [5:50]\ncylinder(r = size, h = 1);");
    auto p = page(model);
    // Setting resolution_fn to 3 turns the cylinder of r = 10 into a triangle, whose expected
    // width is 15.
    TypeValue(*p, "resolution_fn", "3");
    ASSERT_TRUE(WaitForRebuild(*p));
    EXPECT_NEAR(WidthMm(manager, model), 15.0, 1e-3);
    // A successful build hides the error label.
    EXPECT_FALSE(p->errorLabel()->isVisibleTo(p.get()));

    {
        WLock lock = manager.lookup().writeLock();
        SCADModel(model).setSCAD("size = 10;\ncube(size;\n");
    }
    p->updateValues();
    // The size field is still found after updateValues on the broken code. The edit below starts a
    // build that fails.
    auto* size = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("size"));
    ASSERT_NE(size, nullptr);
    size->setText("20");
    emit size->editingFinished();
    ASSERT_TRUE(WaitForRebuild(*p));
    EXPECT_TRUE(p->errorLabel()->isVisibleTo(p.get()));
    EXPECT_TRUE(p->errorLabel()->text().contains("Line 2"))
        << p->errorLabel()->text().toStdString();
    RLock lock = manager.lookup().readLock();
    // The failed build leaves the earlier geometry in place, and the error label names the line.
    EXPECT_TRUE(model.getGeometry()) << "a failed build keeps the geometry";
}

}  // namespace
