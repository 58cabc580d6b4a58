#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QtString.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ProcessRunner.h"
#include "SCADTestSupport.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADCodeDialog.h"
#include "Scenia/Scene.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

class SCADCodeDialogTest : public ::testing::Test {
protected:
    void SetUp() override { WidgetOptions::animation_scale.set(0.0); }
    void TearDown() override {
        WidgetOptions::animation_scale.set(1.0);
        OpenSCADOptions::Program().set("");
        OpenSCADOptions::Timeout().set(120.0);
        manager.lookup().clearHistory();
    }
    // A SCAD model of that code in a scene of its own.
    SCADModel addModel(StringView code) {
        return Kavro::Test::AddSCADScene(manager.lookup(), code);
    }
    SCADModel addChild(const SCADModel& root, StringView name, StringView code, u32 offset) {
        WLock lock = manager.lookup().writeLock();
        SCADModel child(root.model().createChild());
        child.model().setTypeName(SCADModel::TypeName());
        child.model().setName(name);
        child.model().setMetaData("scad_code", code);
        child.model().setMetaData("scad_code_offset", double(offset));
        return child;
    }
    std::unique_ptr<SCADCodeDialog> page(const SCADModel& model) {
        auto p = std::make_unique<SCADCodeDialog>(&manager);
        p->setTarget(QTDesignObject::Create(&manager, model.model().id()));
        p->updateValues();
        return p;
    }
    static bool Wait(SCADCodeDialog& p, int ms = 20000) {
        return Kavro::Test::WaitWhile([&p] { return p.isEvaluating(); }, ms);
    }
    QTModelManager manager;
};

TEST_F(SCADCodeDialogTest, EmptyModelBeginCodingAndRevertState) {
    const SCADModel model = addModel("");
    auto p = page(model);
    EXPECT_FALSE(p->showsCodePage());
    EXPECT_FALSE(p->allowFinish());
    p->evaluateSlot();
    EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("No code to evaluate."));
    p->beginCodingSlot();
    EXPECT_TRUE(p->showsCodePage());
    EXPECT_EQ(p->editor()->toPlainText(), QStringLiteral("cube([10, 10, 10]); // My shape\n"));
    EXPECT_FALSE(p->allowFinish());
    {
        RLock lock = manager.lookup().readLock();
        EXPECT_TRUE(model.scadCode().empty()) << "unchanged until Evaluate";
    }

    const SCADModel coded = addModel("cube(1);");
    auto q = page(coded);
    EXPECT_TRUE(q->showsCodePage());
    EXPECT_TRUE(q->allowFinish());
    EXPECT_FALSE(q->revertButton()->isEnabled());
    q->editor()->moveCursor(QTextCursor::End);
    q->editor()->insertPlainText(" ");
    EXPECT_TRUE(q->revertButton()->isEnabled());
    q->editor()->textCursor().deletePreviousChar();
    EXPECT_FALSE(q->revertButton()->isEnabled());
}

TEST_F(SCADCodeDialogTest, TypedTextSurvivesRefreshesAndOtherModelChanges) {
    const SCADModel model = addModel("");
    auto p = page(model);
    p->beginCodingSlot();
    p->editor()->moveCursor(QTextCursor::End);
    p->editor()->insertPlainText("sphere(2);\n");
    const QString typed = p->editor()->toPlainText();
    addModel("cube(3);");  // another model changes: the shell refreshes every page
    p->updateValues();
    EXPECT_EQ(p->editor()->toPlainText(), typed);

    // Code changed under pending edits: the text stays, the page says so.
    const SCADModel coded = addModel("cube(1);");
    auto q = page(coded);
    q->editor()->moveCursor(QTextCursor::End);
    q->editor()->insertPlainText("// mine");
    {
        WLock lock = manager.lookup().writeLock();
        SCADModel(coded).setSCAD("cube(2);");
    }
    q->updateValues();
    EXPECT_EQ(q->editor()->toPlainText(), QStringLiteral("cube(1);// mine"));
    EXPECT_TRUE(q->statusLabel()->text().contains("Revert loads it"));
    q->revertSlot();
    EXPECT_EQ(q->editor()->toPlainText(), QStringLiteral("cube(2);"));
    EXPECT_EQ(q->statusLabel()->text(), QStringLiteral("Reverted to stored code."));
}

TEST_F(SCADCodeDialogTest, WithoutAManagerEvaluateAndRevertDoNothing) {
    SCADCodeDialog p(nullptr);
    p.evaluateSlot();
    p.revertSlot();
    EXPECT_FALSE(p.isEvaluating());
}

TEST_F(SCADCodeDialogTest, SubModelCodeIsBoldAtItsCharacters) {
    // "ü" is two bytes but one character: the bold range must still land on the shape.
    const StringView code =
        "// ü\nmodule peg() { cylinder(1); }\ncube(5); // Base\npeg(); // Peg\n";
    const SCADModel root = addModel(code);
    const u32 base_at = code.indexOf("cube(5);");
    const SCADModel base = addChild(root, "Base", "cube(5);", base_at);
    const u32 peg_at = code.indexOf("peg();");
    const SCADModel peg = addChild(root, "Peg", "peg();", peg_at);
    auto p = page(root);
    {
        WLock lock = manager.lookup().writeLock();
        manager.lookup().setSelected({base.model().id()}, false);
    }
    p->onModelSelectedSlot({}, true);
    const QString text = p->editor()->toPlainText();
    const int start = int(text.indexOf("cube(5);"));
    EXPECT_EQ(p->editor()->boldStart(), u32(start));
    EXPECT_EQ(p->editor()->boldEnd(), u32(start + 8));
    const QTextBlock module_body = p->editor()->document()->findBlockByNumber(1);
    EXPECT_TRUE(module_body.isVisible());

    // The sub-model calling a module keeps the module's definition unfolded.
    {
        WLock lock = manager.lookup().writeLock();
        manager.lookup().setSelected({peg.model().id()}, false);
    }
    p->onModelSelectedSlot({}, true);
    EXPECT_EQ(p->editor()->boldStart(), u32(text.indexOf("peg();")));

    // Selecting the root again removes the bold.
    {
        WLock lock = manager.lookup().writeLock();
        manager.lookup().setSelected({root.model().id()}, false);
    }
    p->onModelSelectedSlot({}, true);
    EXPECT_EQ(p->editor()->boldEnd(), 0u);
}

// Replaces the editor's text by typing, then clicks Evaluate, as a user does.
void TypeAndEvaluate(SCADCodeDialog& p, const QString& text) {
    p.editor()->setFocus();
    QTest::keyClick(p.editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(p.editor(), Qt::Key_Delete);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(p.editor(), Qt::Key_Return);
        }
        QTest::keyClicks(p.editor(), lines[i]);
    }
    ASSERT_EQ(p.editor()->toPlainText(), text);
    QTest::mouseClick(p.evaluateButton(), Qt::LeftButton);
}

String CodeOf(QTModelManager& manager, const SCADModel& model) {
    RLock lock = manager.lookup().readLock();
    return model.scadCode();
}

double WidthMm(QTModelManager& manager, const SCADModel& model) {
    RLock lock = manager.lookup().readLock();
    const Bounds3d b = model.model().getGlobalBounds();
    return model.model().getGeometry() ? (b.max[0] - b.min[0]) * 1000.0 : 0.0;
}

TEST_F(SCADCodeDialogTest, EvaluateDuringABuildStopsItAndBuildsTheEditorsText) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadcode");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    const SCADModel model = addModel("cube(1);");
    auto p = page(model);
    TypeAndEvaluate(*p, "cube(2);");
    EXPECT_TRUE(p->isEvaluating());
    EXPECT_EQ(CodeOf(manager, model).view(), "cube(2);") << "the window's thread is not blocked";
    while (ProcessRunner::RunningChildren() == 0) {
        QTest::qWait(5);
    }
    TypeAndEvaluate(*p, "cube(3);");
    EXPECT_TRUE(p->isEvaluating()) << "the edited text is being built";
    EXPECT_EQ(CodeOf(manager, model).view(), "cube(3);");
    EXPECT_LE(ProcessRunner::RunningChildren(), 1u) << "the first build was stopped";
    EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("Evaluating..."));
}

TEST_F(SCADCodeDialogTest, ATimeoutSaysSoAndASupersededBuildSaysNothing) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadtimeout");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    OpenSCADOptions::Timeout().set(0.3);
    const SCADModel model = addModel("cube(1);");
    auto p = page(model);
    TypeAndEvaluate(*p, "cube(2);");
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->statusLabel()->text(),
              QStringLiteral("OpenSCAD took longer than 0.3 s and was stopped (option \"OpenSCAD "
                             "Timeout\")."));

    // The model's values change while it builds (the other page): that newer build reports.
    OpenSCADOptions::Timeout().set(120.0);
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad2", "sleep 0.3; exit 1")));
    TypeAndEvaluate(*p, "a = 1;\ncube(a);");
    while (ProcessRunner::RunningChildren() == 0) {
        QTest::qWait(5);
    }
    {
        WLock lock = manager.lookup().writeLock();
        GenericOptionGroup values("v", "v");
        values.addOption(
            GenericOption("a", GenericOptionKind::e_number, GenericValueType::e_number, "4"));
        SCADModel(model).setOptions(values);
    }
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->statusLabel()->text(), QString());
}

TEST_F(SCADCodeDialogTest, ClosingThePageLetsItsBuildFinish) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path dir = Kavro::Test::MakeTempDir("scadcodeclose");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "sleep 0.5; exec openscad \"$@\"")));
    const SCADModel model = addModel("cube(1);");
    auto p = page(model);
    TypeAndEvaluate(*p, "cube(4);");
    ASSERT_TRUE(p->isEvaluating());
    p.reset();
    ASSERT_TRUE(Kavro::Test::WaitWhile([&] { return WidthMm(manager, model) < 3.5; }));
    EXPECT_NEAR(WidthMm(manager, model), 4.0, 1e-3);
}

TEST_F(SCADCodeDialogTest, EvaluationReportsSuccessOrMarksTheFailingLine) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const SCADModel model = addModel("cube(10);");
    auto p = page(model);
    p->editor()->setPlainText("cube(20);");
    p->evaluateSlot();
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("Evaluation complete."));
    {
        RLock lock = manager.lookup().readLock();
        const Bounds3d b = model.model().getGlobalBounds();
        EXPECT_NEAR(b.max[0] - b.min[0], 0.020, 1e-6);
    }
    p->editor()->setPlainText("cube(20);\ncube(;\n");
    p->evaluateSlot();
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("Evaluation failed. See the marked lines."));
    ASSERT_FALSE(p->editor()->diagnostics().empty());
    EXPECT_EQ(p->editor()->diagnostics()[0].line, 2u);
    RLock lock = manager.lookup().readLock();
    EXPECT_TRUE(model.model().getGeometry()) << "the last geometry stays";
}

}  // namespace
