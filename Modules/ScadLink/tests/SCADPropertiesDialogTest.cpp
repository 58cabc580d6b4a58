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
    void TearDown() override {
        OpenSCADOptions::Program().set("");
        manager.lookup().clearHistory();
    }
    // A scene with a SCAD model of that code; with `child`, also a child SCAD model holding
    // the slice `child` of the code.
    Model addModel(StringView code, StringView child = {}) {
        Scene scene("scene");
        Model result = Kavro::Test::NewSCADChild(scene, code).model();
        if (!child.empty()) {
            result = Kavro::Test::NewSCADChild(result, child).model();
        }
        Kavro::Test::AddScene(manager.lookup(), scene);
        return result;
    }
    std::unique_ptr<SCADPropertiesDialog> page(const Model& model) {
        auto p = std::make_unique<SCADPropertiesDialog>(&manager);
        p->setTarget(QTDesignObject::Create(&manager, model.id()));
        p->updateValues();
        return p;
    }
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
    auto plain = page(addModel("cube(5);"));
    EXPECT_TRUE(plain->showsHelp());
    EXPECT_TRUE(plain->optionWidgets().empty());
    EXPECT_EQ(plain->customDialogTitle().text(), "SCAD Properties");

    const Model model =
        addModel("a = 1;\n/* [Size] */\nb = 2; // [0:10]\n/* [Hidden] */ c = 3;\ncube(a);");
    auto p = page(model);
    EXPECT_FALSE(p->showsHelp());
    ASSERT_EQ(p->optionWidgets().size(),
              3u);  // Parameters, Size, Resolution (Hidden has none shown)
    const GenericOptionsGroup* first = p->optionWidgets()[0];
    p->updateValues();
    EXPECT_EQ(p->optionWidgets()[0], first) << "unchanged code keeps its widgets";

    // Emptied and restored code builds the widgets again.
    {
        WLock lock = manager.lookup().writeLock();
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
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[1]->editorFor("a"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("7"));
}

TEST_F(SCADPropertiesDialogTest, NumberFieldsRefuseWhatIsNoNumber) {
    GenericOptionGroup group("g", "g");
    group.addOption(
        GenericOption("n", GenericOptionKind::e_number, GenericValueType::e_number, "5"));
    group.addOption(
        GenericOption("v", GenericOptionKind::e_vector, GenericValueType::e_vector, "[1, 2]"));
    GenericOptionsGroup widget(group, false);
    QSignalSpy finished(&widget, &GenericOptionsGroup::editingFinished);
    auto* n = qobject_cast<QLineEdit*>(widget.editorFor("n"));
    for (const char* bad : {"1e400", "nan", "1,5", "", "inf"}) {
        n->setText(QString::fromLatin1(bad));
        emit n->editingFinished();
        EXPECT_EQ(n->text(), QStringLiteral("5")) << bad;
    }
    EXPECT_EQ(finished.count(), 0);
    n->setText(QStringLiteral(" 6.5 "));
    emit n->editingFinished();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(widget.group().option("n")->value.view(), "6.5");
    emit n->editingFinished();  // no change: nothing sent
    EXPECT_EQ(finished.count(), 1);
    auto* v = qobject_cast<QLineEdit*>(widget.editorFor("v"));
    v->setText(QStringLiteral("[1; cube(9)]"));
    emit v->editingFinished();
    EXPECT_EQ(widget.group().option("v")->value.view(), "[1, 2]");
    v->setText(QStringLiteral("[3,4.5]"));
    emit v->editingFinished();
    EXPECT_EQ(widget.group().option("v")->value.view(), "[3, 4.5]");
}

// Waits for the page's rebuild to finish (events processed meanwhile).
bool WaitForRebuild(SCADPropertiesDialog& p, int ms = 20000) {
    return Kavro::Test::WaitWhile([&p] { return p.isRebuilding(); }, ms);
}

TEST_F(SCADPropertiesDialogTest, ANewEditStopsTheRunningBuildAndItsLateCompletionIsIgnored) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadpage");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    const Model model = addModel("a = 1;\ncube(a);");
    auto p = page(model);
    ASSERT_EQ(p->optionWidgets().size(), 2u);
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("a"));
    QSignalSpy done(p.get(), &SCADPropertiesDialog::rebuildFinishedSignal);

    field->setText("2");
    emit field->editingFinished();
    EXPECT_TRUE(p->isRebuilding());
    while (ProcessRunner::RunningChildren() == 0) {
        QTest::qWait(5);
    }
    // The second edit stops the first build: at most one openscad runs.
    field->setText("3");
    emit field->editingFinished();
    EXPECT_LE(ProcessRunner::RunningChildren(), 1u);
    QTest::qWait(100);
    EXPECT_TRUE(p->isRebuilding()) << "the stopped build's completion leaves the running one";
    EXPECT_EQ(done.count(), 0);
    {
        RLock lock = manager.lookup().readLock();
        EXPECT_EQ(SCADModel(model).getOptions().option("a")->value.view(), "3");
    }
    // Closing the page stops the build at once.
    p.reset();
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
}

TEST_F(SCADPropertiesDialogTest, AModelDeletedWhileItRebuildsLeavesThePageUsable) {
    const fs::path dir = Kavro::Test::MakeTempDir("scaddelete");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "sleep 0.3; exit 1")));
    const Model model = addModel("a = 1;\ncube(a);");
    auto p = page(model);
    auto* field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("a"));
    field->setText("2");
    emit field->editingFinished();
    {
        WLock lock = manager.lookup().writeLock();
        manager.lookup().removeModel(model.root().id());
        manager.lookup().purgeRemoved();
    }
    ASSERT_TRUE(WaitForRebuild(*p));
    p->updateValues();  // nothing to show, nothing breaks
    field = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("a"));
    field->setText("3");
    emit field->editingFinished();
    EXPECT_FALSE(p->isRebuilding()) << "no model: no build";
}

TEST_F(SCADPropertiesDialogTest, ARebuildChangesTheModelOrShowsItsError) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const Model model = addModel("size = 10; // [5:50]\ncube(size);");
    auto p = page(model);
    auto* options = p->optionWidgets()[0];
    auto* resolution = qobject_cast<QLineEdit*>(p->optionWidgets()[1]->editorFor("resolution_fn"));
    ASSERT_NE(resolution, nullptr);
    resolution->setText("8");
    emit resolution->editingFinished();
    ASSERT_TRUE(WaitForRebuild(*p));
    double before = 0;
    {
        RLock lock = manager.lookup().readLock();
        const Bounds3d b = model.getGlobalBounds();
        before = b.max[0] - b.min[0];
    }
    EXPECT_NEAR(before, 0.010, 1e-6);
    EXPECT_FALSE(p->errorLabel()->isVisibleTo(p.get()));
    (void)options;

    {
        WLock lock = manager.lookup().writeLock();
        SCADModel(model).setSCAD("size = 10;\ncube(size;\n");
    }
    p->updateValues();
    auto* size = qobject_cast<QLineEdit*>(p->optionWidgets()[0]->editorFor("size"));
    ASSERT_NE(size, nullptr);
    size->setText("20");
    emit size->editingFinished();
    ASSERT_TRUE(WaitForRebuild(*p));
    EXPECT_TRUE(p->errorLabel()->isVisibleTo(p.get()));
    EXPECT_TRUE(p->errorLabel()->text().contains("Line 2"))
        << p->errorLabel()->text().toStdString();
    RLock lock = manager.lookup().readLock();
    EXPECT_TRUE(model.getGeometry()) << "a failed build keeps the geometry";
}

}  // namespace
