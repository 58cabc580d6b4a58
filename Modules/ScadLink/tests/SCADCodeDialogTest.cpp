/*
 * Drives SCADCodeDialog, the code page of a SCAD model, through a fixture that owns a
 * QTModelManager. Helpers add a model in its own scene, add child sub-models holding their code
 * and its offset in the parent's code, and build a page loaded from a model. Tests cover the
 * starter page, Revert and undo, the bold range of a selected sub-model while text changes, line
 * ends, and evaluation. Builds run against a fake "openscad" script that sleeps or fails, or
 * against a real OpenSCAD; those tests skip when none is installed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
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
    // The options are global, so each test's changes to animation scale, program and timeout are
    // undone here, and the undo history is cleared, keeping tests independent.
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
    // Adds a SCAD child under the write lock. Its scad_code_offset is a byte position in the
    // parent's UTF-8 code, as the test with "ü" relies on.
    SCADModel addChild(const SCADModel& root, StringView name, StringView code, u32 offset) {
        WLock lock = manager.lookup().writeLock();
        SCADModel child(root.model().createChild());
        child.model().setTypeName(SCADModel::TypeName());
        child.model().setName(name);
        child.model().setMetaData("scad_code", code);
        child.model().setMetaData("scad_code_offset", double(offset));
        return child;
    }
    // Sets the target, then calls updateValues, which loads the model's code into the page.
    std::unique_ptr<SCADCodeDialog> page(const SCADModel& model) {
        auto p = std::make_unique<SCADCodeDialog>(&manager);
        p->setTarget(QTDesignObject::Create(&manager, model.model().id()));
        p->updateValues();
        return p;
    }
    void select(const SCADModel& model) {
        WLock lock = manager.lookup().writeLock();
        manager.lookup().setSelected({model.model().id()}, false);
    }
    // Waits while the page evaluates, for at most ms milliseconds (20 s by default).
    static bool Wait(SCADCodeDialog& p, int ms = 20000) {
        return Kavro::Test::WaitWhile([&p] { return p.isEvaluating(); }, ms);
    }
    QTModelManager manager;
};

// A model with no code shows the starter page. Begin coding puts a one-line example in the editor
// but leaves the model's code empty until Evaluate.
TEST_F(SCADCodeDialogTest, EmptyModelBeginCodingAndRevertState) {
    const SCADModel model = addModel("");
    auto p = page(model);
    EXPECT_FALSE(p->showsCodePage());
    EXPECT_FALSE(p->allowFinish());
    // Evaluate with nothing to build only says so in the status.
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
    // A model that has code opens straight on the code page, ready to finish.
    EXPECT_TRUE(q->showsCodePage());
    EXPECT_TRUE(q->allowFinish());
    EXPECT_FALSE(q->revertButton()->isEnabled());
    q->editor()->moveCursor(QTextCursor::End);
    q->editor()->insertPlainText(" ");
    // Revert follows the text, not the edit history: typing a space enables it, and deleting that
    // space disables it again.
    EXPECT_TRUE(q->revertButton()->isEnabled());
    q->editor()->textCursor().deletePreviousChar();
    EXPECT_FALSE(q->revertButton()->isEnabled());
}

// Text that is typed but not evaluated stays in the editor when the page refreshes, whether the
// change was in another model or in this model's own stored code.
TEST_F(SCADCodeDialogTest, TypedTextSurvivesRefreshesAndOtherModelChanges) {
    const SCADModel model = addModel("");
    auto p = page(model);
    p->beginCodingSlot();
    p->editor()->moveCursor(QTextCursor::End);
    p->editor()->insertPlainText("sphere(2);\n");
    const QString typed = p->editor()->toPlainText();
    // Adding a model changes the scene, and the updateValues below is the refresh that follows.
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
    // The stored code is now "cube(2);", but the pending edit keeps the editor text; only the
    // status points to Revert.
    EXPECT_EQ(q->editor()->toPlainText(), QStringLiteral("cube(1);// mine"));
    EXPECT_TRUE(q->statusLabel()->text().contains("Revert loads it"));
    // Revert replaces the pending text with the stored code.
    q->revertSlot();
    EXPECT_EQ(q->editor()->toPlainText(), QStringLiteral("cube(2);"));
    EXPECT_EQ(q->statusLabel()->text(), QStringLiteral("Reverted to stored code."));
}

// Revert is one undo step: Ctrl+Z brings the whole typed text back, in each of two rounds, and a
// sub-model's bold range is found again in the restored text.
TEST_F(SCADCodeDialogTest, RevertIsAnEditThatUndoTakesBack) {
    const StringView code = "cube(5); // Base\nsphere(1);\n";
    const SCADModel root = addModel(code);
    const SCADModel base = addChild(root, "Base", "cube(5);", 0);
    auto p = page(root);
    SCADCodeEditor* editor = p->editor();
    editor->setFocus();
    // 30 lines typed above the shapes and one below, not evaluated.
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    // Thirty lines are typed above the shapes, which moves the sub-model's code far from its
    // stored offset.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClicks(editor, QStringLiteral("a = %1;").arg(i));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, "b = 1;");
    const std::string typed = editor->toPlainText().toStdString();
    // The typed text ends with the stored code followed by "b = 1;" (six characters), so the
    // stored code starts at the text's size minus its own size minus 6.
    ASSERT_EQ(typed.substr(typed.size() - code.size() - 6, code.size()),
              std::string(code.data(), code.size()));
    // Revert, then Ctrl+Z: twice, the typed code comes back each time.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(p->revertButton()->isEnabled()) << round;
        QTest::mouseClick(p->revertButton(), Qt::LeftButton);
        // After Revert the editor holds exactly the stored code, so Revert turns disabled.
        EXPECT_EQ(editor->toPlainText().toStdString(), std::string(code.data(), code.size()));
        EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("Reverted to stored code."));
        EXPECT_FALSE(p->revertButton()->isEnabled());
        // One Ctrl+Z undoes the whole revert.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText().toStdString(), typed) << round;
        // The sub-model's code is found in the text that came back.
        select(round == 0 ? base : root);
        p->onModelSelectedSlot({}, true);
    }
    // The range is measured in the restored typed text, where "cube(5);" sits after the thirty
    // added lines, and covers its 8 characters.
    const u32 at = u32(editor->toPlainText().indexOf("cube(5);"));
    select(base);
    p->onModelSelectedSlot({}, true);
    EXPECT_EQ(editor->boldStart(), at);
    EXPECT_EQ(editor->boldEnd(), at + 8);
    // Undo goes on into the typing before the revert.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(editor->toPlainText().toStdString(), typed);
    EXPECT_TRUE(p->revertButton()->isEnabled());
}

// The characters drawn bold, as the editor's lines lay them out; "|" between lines.
std::string BoldText(const SCADCodeEditor& editor) {
    std::string out;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        QString bold;
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.fontWeight() == 700) {
                bold += block.text().mid(range.start, range.length);
            }
        }
        if (!bold.isEmpty()) {
            // Blocks without bold add nothing, and "|" separates blocks that have some.
            out += (out.empty() ? "" : "|") + bold.toStdString();
        }
    }
    return out;
}

// Follows a sub-model's bold range through typing above, below, right before and right after its
// code, through Revert and undo, and through deleting its line, in a document of about 5,000
// lines.
TEST_F(SCADCodeDialogTest, TheSubModelsBoldFollowsTypingRevertAndUndo) {
    // 5,000 lines, the shape in the middle.
    std::string code = "a = [\n  1,\n];\n";
    for (int i = 0; i < 2500; ++i) {
        code += "x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    }
    code += "cube(5); // Base\n";
    for (int i = 0; i < 2500; ++i) {
        code += "y" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    }
    const SCADModel root = addModel(StringView(code.data(), u32(code.size())));
    // The offset is the byte position of "cube(5);"; the code is ASCII, so it equals the character
    // position.
    const SCADModel base = addChild(root, "Base", "cube(5);", u32(code.find("cube(5);")));
    auto p = page(root);
    SCADCodeEditor* editor = p->editor();
    const auto select_base = [&] {
        select(root);
        p->onModelSelectedSlot({}, true);
        select(base);
        p->onModelSelectedSlot({}, true);
    };
    select_base();
    // Checks both the stored range and the characters actually drawn bold, which must be exactly
    // "cube(5);".
    const auto bold_on_base = [&](const char* when) {
        SCOPED_TRACE(when);
        const u32 at = u32(editor->toPlainText().indexOf("cube(5);"));
        EXPECT_EQ(editor->boldStart(), at);
        EXPECT_EQ(editor->boldEnd(), at + 8);
        EXPECT_EQ(BoldText(*editor), "cube(5);");
    };
    bold_on_base("selected");
    // A line typed above the shape and one below.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    // A line typed above shifts the shape, and the bold must shift with it.
    QTest::keyClicks(editor, "z = 10; // typed");
    QTest::keyClick(editor, Qt::Key_Return);
    bold_on_base("typed above");
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, "sphere(2);");
    const QString typed = editor->toPlainText();
    // Revert, then Undo: the typed text comes back, the bold stays on the shape, and so does
    // the sub-model's range selected anew.
    QTest::mouseClick(p->revertButton(), Qt::LeftButton);
    // Revert restores the stored code, where the shape is again at its stored offset.
    bold_on_base("reverted");
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z brings back both typed lines.
    ASSERT_EQ(editor->toPlainText(), typed);
    bold_on_base("undone");
    // Selecting again computes the range anew and must land on the same characters.
    select_base();
    bold_on_base("selected again");
    // Text typed right before and right after the shape stays out of the bold.
    const QTextBlock base_line = editor->document()->findBlock(int(editor->boldStart()));
    editor->scrollToCharPosition(editor->boldStart());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                      editor->cursorRect(QTextCursor(base_line)).center() - QPoint(2, 0));
    // Two spaces typed right before the shape must push the range along, not widen it.
    QTest::keyClicks(editor, "  ");
    bold_on_base("typed before");
    // Eight presses of Right step over "cube(5);", so the next typing lands right after its
    // semicolon.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(editor, Qt::Key_Right);
    }
    QTest::keyClicks(editor, " cube(6);");
    bold_on_base("typed after");
    // Deleting the line of the shape's code takes the bold with it.
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->boldEnd(), 0u);
    EXPECT_EQ(BoldText(*editor), "");
}

// A page built without a manager must start no build when Evaluate or Revert is used.
TEST_F(SCADCodeDialogTest, WithoutAManagerEvaluateAndRevertDoNothing) {
    SCADCodeDialog p(nullptr);
    p.evaluateSlot();
    p.revertSlot();
    EXPECT_FALSE(p.isEvaluating());
}

// The stored offset is a byte position, and "ü" takes two bytes, so the shape's byte offset is one
// more than its character position in the editor. The bold must use the character position.
TEST_F(SCADCodeDialogTest, SubModelCodeIsBoldAtItsCharacters) {
    // "ü" is two bytes but one character: the bold range must still land on the shape.
    const StringView code =
        "// ü\nmodule peg() {\n  cylinder(1);\n}\ncube(5); // Base\npeg(); // Peg\n";
    const SCADModel root = addModel(code);
    const u32 base_at = code.indexOf("cube(5);");
    const SCADModel base = addChild(root, "Base", "cube(5);", base_at);
    const u32 peg_at = code.indexOf("peg();");
    const SCADModel peg = addChild(root, "Peg", "peg();", peg_at);
    auto p = page(root);
    select(base);
    p->onModelSelectedSlot({}, true);
    const QString text = p->editor()->toPlainText();
    const int start = int(text.indexOf("cube(5);"));
    EXPECT_EQ(p->editor()->boldStart(), u32(start));
    EXPECT_EQ(p->editor()->boldEnd(), u32(start + 8));
    // Block 2 holds the body of module peg.
    const QTextBlock module_body = p->editor()->document()->findBlockByNumber(2);
    ASSERT_EQ(module_body.text(), QStringLiteral("  cylinder(1);"));
    // With Base selected, the body of peg, which Base does not call, is folded.
    EXPECT_FALSE(module_body.isVisible()) << "Base calls no module: its definition folds";

    // The sub-model calling a module keeps the module's definition unfolded.
    select(peg);
    p->onModelSelectedSlot({}, true);
    EXPECT_EQ(p->editor()->boldStart(), u32(text.indexOf("peg();")));
    EXPECT_TRUE(module_body.isVisible());

    // Selecting the root again removes the bold.
    select(root);
    // Selecting the root clears the range to [0, 0).
    p->onModelSelectedSlot({}, true);
    EXPECT_EQ(p->editor()->boldEnd(), 0u);
}

// Code stored with CRLF line ends is kept with LF only, and the editor opens on that text with no
// pending change. Offsets are taken in the stored LF code.
TEST_F(SCADCodeDialogTest, WindowsLineEndsLoadCleanAndFocusLandsOnTheSubModel) {
    const StringView code = "a = 1;\r\nb = 2;\r\ncube(5); // Base\r\nsphere(1);\r\n";
    const SCADModel root = addModel(code);
    String stored;
    {
        RLock lock = manager.lookup().readLock();
        stored = root.scadCode();
    }
    EXPECT_EQ(stored.view(), "a = 1;\nb = 2;\ncube(5); // Base\nsphere(1);\n");
    // The offset comes from the stored text, where each line end before the shape is one character
    // shorter than in the CRLF input.
    const SCADModel base = addChild(root, "Base", "cube(5);", stored.view().indexOf("cube(5);"));
    auto p = page(root);
    EXPECT_FALSE(p->revertButton()->isEnabled()) << "the loaded text is the stored code";
    select(base);
    p->onModelSelectedSlot({}, true);
    const QString text = p->editor()->toPlainText();
    EXPECT_EQ(p->editor()->boldStart(), u32(text.indexOf("cube(5);")));
    EXPECT_EQ(p->editor()->boldEnd(), u32(text.indexOf("cube(5);") + 8));

    // A later change of the code is loaded.
    {
        WLock lock = manager.lookup().writeLock();
        SCADModel(root).setSCAD("a = 1;\r\nb = 3;\r\ncube(5); // Base\r\nsphere(1);\r\n");
    }
    // With no pending edits, a refresh loads the new code, again with LF line ends.
    p->updateValues();
    EXPECT_EQ(p->editor()->toPlainText(),
              QStringLiteral("a = 1;\nb = 3;\ncube(5); // Base\nsphere(1);\n"));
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
    ASSERT_EQ(p.editor()->getValue().toStdString(), text.toStdString());
    QTest::mouseClick(p.evaluateButton(), Qt::LeftButton);
}

String CodeOf(QTModelManager& manager, const SCADModel& model) {
    RLock lock = manager.lookup().readLock();
    return model.scadCode();
}

// Returns the x width of the model's bounds times 1000, or 0 without geometry. Bounds are 1/1000
// of the code's units: cube(20) spans 0.020, as checked below, so cube(4) gives 4.0.
double WidthMm(QTModelManager& manager, const SCADModel& model) {
    RLock lock = manager.lookup().readLock();
    const Bounds3d b = model.model().getGlobalBounds();
    return model.model().getGeometry() ? (b.max[0] - b.min[0]) * 1000.0 : 0.0;
}

// The fake program sleeps 30 s, so the build stays running. Evaluate stores the text at once, and
// a second Evaluate during the build stops the first build and builds the new text.
TEST_F(SCADCodeDialogTest, EvaluateDuringABuildStopsItAndBuildsTheEditorsText) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadcode");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    const SCADModel model = addModel("cube(1);");
    auto p = page(model);
    TypeAndEvaluate(*p, "cube(2);");
    EXPECT_TRUE(p->isEvaluating());
    EXPECT_EQ(CodeOf(manager, model).view(), "cube(2);") << "the window's thread is not blocked";
    // Waits until the first build's process has started, so the second Evaluate meets a running
    // build.
    while (ProcessRunner::RunningChildren() == 0) {
        QTest::qWait(5);
    }
    TypeAndEvaluate(*p, "cube(3);");
    EXPECT_TRUE(p->isEvaluating()) << "the edited text is being built";
    EXPECT_EQ(CodeOf(manager, model).view(), "cube(3);");
    // At most one child remains: the first build's process was stopped, and the second's may or
    // may not have started yet.
    EXPECT_LE(ProcessRunner::RunningChildren(), 1u) << "the first build was stopped";
    EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("Evaluating..."));
}

// A build stopped by the 0.3 s timeout reports it with the option's name; a build superseded by a
// newer one leaves the status empty.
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
    // The second fake program fails after 0.3 s. While it runs, the model's options are set under
    // the write lock, and the page reports nothing for its own superseded build.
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

// The wrapper waits 0.5 s and then runs the real openscad, so the page is destroyed mid-build; the
// model must still get the 4-unit cube.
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
    // Waits until the width passes 3.5, which only the result of cube(4) reaches.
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

TEST_F(SCADCodeDialogTest, AfterEvaluateTheSubModelsRangeLandsOnItsCodeAgain) {
    if (QStandardPaths::findExecutable("openscad").isEmpty()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const SCADModel root = addModel("cube(5); // Base\nsphere(1);\n");
    // Building the root once creates its only child, the Base sub-model.
    ASSERT_TRUE(SCADModel(root).rebuild({}, manager.lookup().lockPtr()));
    SCADModel base;
    {
        RLock lock = manager.lookup().readLock();
        ASSERT_EQ(root.model().childCount(), 1u);
        base = SCADModel(root.model().child(0));
    }
    auto p = page(root);
    // Lines typed above the shape, then Evaluate.
    p->editor()->setFocus();
    p->editor()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(p->editor(), "x = 1;");
    QTest::keyClick(p->editor(), Qt::Key_Return);
    QTest::keyClicks(p->editor(), "y = 2;");
    QTest::keyClick(p->editor(), Qt::Key_Return);
    QTest::mouseClick(p->evaluateButton(), Qt::LeftButton);
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->statusLabel()->text(), QStringLiteral("Evaluation complete."));
    // updateValues is called as the refresh that follows the model change made by Evaluate.
    p->updateValues();  // the shell refreshes the page after the change
    // More typing above, not evaluated: the range follows it.
    p->editor()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(p->editor(), "// note");
    QTest::keyClick(p->editor(), Qt::Key_Return);
    select(base);
    p->onModelSelectedSlot({}, true);
    const QString text = p->editor()->toPlainText();
    // The text now has one line, "// note", typed above the evaluated code and not evaluated; the
    // range must still land on "cube(5);".
    ASSERT_EQ(text, QStringLiteral("// note\nx = 1;\ny = 2;\ncube(5); // Base\nsphere(1);\n"));
    EXPECT_EQ(p->editor()->boldStart(), u32(text.indexOf("cube(5);")));
    EXPECT_EQ(p->editor()->boldEnd(), u32(text.indexOf("cube(5);") + 8));
}

// A no-break space typed in a string is stored as its UTF-8 bytes. The editor text then equals the
// stored code, so Revert stays disabled.
TEST_F(SCADCodeDialogTest, ANoBreakSpaceInAStringIsEvaluatedAsTyped) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadnbsp");
    OpenSCADOptions::Program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "openscad", "exec sleep 30")));
    const SCADModel model = addModel("cube(1);");
    auto p = page(model);
    TypeAndEvaluate(*p, QStringLiteral("text(\"a\u00A0b\");"));
    EXPECT_EQ(CodeOf(manager, model).view(),
              "text(\"a\xC2\xA0"
              "b\");");
    EXPECT_FALSE(p->revertButton()->isEnabled());
}

// A line separator in the code (inside a string) is the code's own character: the page opens
// clean on it. Shift+Return, typed, breaks the line as Return does.
TEST_F(SCADCodeDialogTest, ALineSeparatorInTheCodeIsKeptAndShiftReturnBreaksTheLine) {
    const char* code =
        "text(\"a\xE2\x80\xA8"
        "b\");";
    const SCADModel model = addModel(code);
    auto p = page(model);
    // getValue gives back the stored code unchanged, separator included.
    EXPECT_EQ(p->editor()->getValue().view(), code);
    EXPECT_FALSE(p->revertButton()->isEnabled()) << "the loaded text is the stored code";

    p->editor()->setFocus();
    p->editor()->moveCursor(QTextCursor::End);
    // Shift+Return adds "\n", as Return does, rather than another separator.
    QTest::keyClick(p->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(p->editor(), "cube(1);");
    EXPECT_EQ(p->editor()->getValue().toStdString(), std::string(code) + "\ncube(1);");
    // There are two blocks: the stored separator stays inside the first block, and only the typed
    // break starts a new one.
    EXPECT_EQ(p->editor()->document()->blockCount(), 2);
}

}  // namespace
