/*
 * Drives SCADCodeEditor through gtest and simulated Qt keys and clicks to check its line-number
 * gutter, incremental search, code folding, fold animation, range translation, signature hints and
 * word completion. The fixture builds a fresh editor for every test and sets the shared animation
 * scale to zero, so fold toggles apply at once and visibility can be read straight after a call.
 * Small helpers fetch a block's FoldData, click the fold gutter or a line's end, and drain the two
 * queued events a fold recalculation needs. Most tests are tables of cases that reset the same
 * editor with setValue, replay input, and compare text, cursor and block visibility.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QTest>
#include <QTextBlock>
#include <tuple>

#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QtString.h"
#include "Panelkit/WidgetOptions.h"
#include "ScadLink/SCADBuiltins.h"
#include "ScadLink/SCADCodeEditor.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

using namespace Kavro;

namespace {

// Yields null when the block carries no user data or data of another type, since dynamic_cast
// returns null then; callers that dereference it rely on the editor having tagged that block.
FoldData* Fold(const SCADCodeEditor& editor, int block) {
    return dynamic_cast<FoldData*>(editor.document()->findBlockByNumber(block).userData());
}

// Reads the document's per-block visibility flag, which folding clears on hidden lines; it does
// not depend on the widget being shown, so tests that never call show() can still use it.
bool Visible(const SCADCodeEditor& editor, int block) {
    return editor.document()->findBlockByNumber(block).isVisible();
}

// gtest builds a new fixture object for each TEST_F, so every test starts from an empty editor.
class SCADCodeEditorTest : public ::testing::Test {
protected:
    // With the scale at zero, toggleFold hides or shows lines at once instead of over timer ticks;
    // the animation test sets it back to 1.0 itself.
    void SetUp() override { WidgetOptions::animation_scale.set(0.0); }
    // The option is global, so it is restored to 1.0 to leave other suites with normal animation.
    void TearDown() override { WidgetOptions::animation_scale.set(1.0); }
    SCADCodeEditor editor;
};

// Gutter width is the digit count of the highest line number times the width of '9', plus 8
// pixels: one line gives nine + 8, ten lines give 2 * nine + 8.
TEST_F(SCADCodeEditorTest, GutterWidthSearchAndScrolling) {
    const int nine = editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
    editor.setValue("cube(1);");
    EXPECT_EQ(editor.lineNumberAreaWidth(), nine + 8);
    editor.setValue("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    EXPECT_EQ(editor.lineNumberAreaWidth(), 2 * nine + 8);

    editor.setValue("alpha\nbeta\ngamma (x.*)\n");
    QTextCursor cursor = editor.textCursor();
    // "alpha\n" takes positions 0 to 5, so position 8 sits two characters into "beta", below the
    // first match.
    cursor.setPosition(8);  // after "alpha" and into "beta"
    editor.setTextCursor(cursor);
    editor.showSearchBar();
    EXPECT_TRUE(editor.isSearchVisible());
    editor.searchField()->setText("ALPHA");  // above the cursor, another case: wraps once
    // The match lies above the cursor and differs in case, so this passes only if the search
    // ignores case and wraps from the end back to the start.
    editor.findNextSlot();
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("alpha"));
    // A successful find leaves the status label empty; only a miss fills it.
    EXPECT_TRUE(editor.searchStatus()->text().isEmpty());
    editor.searchField()->setText("(x.*)");  // regex characters are plain text
    // Searching backwards from just after "alpha" finds nothing above it, so the selection shows
    // the backward search wraps to the text below.
    editor.findPreviousSlot();
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("(x.*)"));
    editor.searchField()->setText("delta");
    editor.findNextSlot();
    EXPECT_EQ(editor.searchStatus()->text(), QStringLiteral("Not found"));
    // Escape closes the bar even though focus is on the editor rather than the field.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isSearchVisible());

    // An offset far past the end clamps to the last cursor position; characterCount counts the
    // final paragraph separator, hence the minus one.
    editor.scrollToCharPosition(100000);
    EXPECT_EQ(editor.textCursor().position(), editor.document()->characterCount() - 1);
    editor.setValue("");
    // On an empty document any offset clamps to position 0.
    editor.scrollToCharPosition(5);
    EXPECT_EQ(editor.textCursor().position(), 0);
}

// Clicks the fold gutter beside the block, as a user folds.
void ClickFold(SCADCodeEditor& editor, int block) {
    // The fold gutter: the editor's own child of the gutter's width at the viewport's right.
    QWidget* gutter = nullptr;
    // Picks, among the editor's direct children, a visible widget exactly as wide as the fold
    // gutter and left of the viewport; if several match, the last one found wins.
    for (QWidget* child : editor.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && child->width() == SCADCodeEditor::kFoldGutterWidth &&
            child->x() < editor.viewport()->x()) {
            gutter = child;
        }
    }
    // ASSERT in a void helper only returns from the helper, so the calling test goes on and fails
    // at its own later checks.
    ASSERT_NE(gutter, nullptr);
    const QTextCursor at(editor.document()->findBlockByNumber(block));
    // cursorRect is in viewport coordinates; it is mapped viewport to editor to gutter so only the
    // line's y carries over.
    const QPoint in_viewport = editor.cursorRect(at).center();
    const QPoint in_gutter =
        gutter->mapFrom(&editor, editor.viewport()->mapTo(&editor, in_viewport));
    // x is a fixed 6 pixels into the gutter strip; the y alone chooses which header is clicked.
    QTest::mouseClick(gutter, Qt::LeftButton, {}, QPoint(6, in_gutter.y()));
}

TEST_F(SCADCodeEditorTest, FindOpensTheFoldThatHidesTheMatch) {
    // The editor must be shown and sized so blocks have geometry; ClickFold reads cursorRect
    // positions.
    editor.resize(400, 300);
    editor.show();
    // Blocks: 0 module header, 1 if header, 2 the cube line, 3 and 4 closing braces, 5 sphere, 6
    // empty.
    editor.setValue("module m() {\n  if (a) {\n    cube(1);\n  }\n}\nsphere(2);\n");
    // The inner fold goes first so that, once the outer one folds too, "cube" is hidden behind two
    // folds at once.
    ClickFold(editor, 1);
    ClickFold(editor, 0);
    ASSERT_FALSE(Visible(editor, 1));
    ASSERT_FALSE(Visible(editor, 2));
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(editor.isSearchVisible());
    QTest::keyClicks(editor.searchField(), "cube");
    // Typing in the field already selects the match before Return is pressed.
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("cube")) << "found as typed";
    // With one match in the text, find-next wraps back onto the same "cube", which stays selected.
    QTest::keyClick(editor.searchField(), Qt::Key_Return);
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("cube"));
    // Both folds must have opened: the first six blocks are visible and neither header is still
    // marked folded.
    for (int block = 0; block < 6; ++block) {
        EXPECT_TRUE(Visible(editor, block)) << block;
    }
    EXPECT_FALSE(Fold(editor, 0)->folded);
    EXPECT_FALSE(Fold(editor, 1)->folded);
    // Typing replaces the match on a line the user sees.
    QTest::keyClick(&editor, Qt::Key_Escape);
    QTest::keyClicks(&editor, "cylinder");
    EXPECT_EQ(editor.toPlainText(),
              QStringLiteral("module m() {\n  if (a) {\n    cylinder(1);\n  }\n}\nsphere(2);\n"));
}

// The cursor's line (0-based), column and selected text.
std::tuple<int, int, std::string> CursorAt(const SCADCodeEditor& editor) {
    // Packing line, column and selection into one tuple lets a single EXPECT_EQ compare and print
    // all three.
    const QTextCursor cursor = editor.textCursor();
    return {cursor.blockNumber(), cursor.positionInBlock(), cursor.selectedText().toStdString()};
}

TEST_F(SCADCodeEditorTest, AFailedSearchLeavesTheCursorAndSelectionWhereTheyWere) {
    editor.resize(500, 300);
    editor.show();
    editor.setFocus();
    QString text;
    // 200 lines, each ending in a newline, leave 201 blocks: 0 to 199 hold text and block 200 is
    // empty.
    for (int i = 0; i < 200; ++i) {
        text += QStringLiteral("cube(%1);\n").arg(i);
    }
    editor.setValue(FromQString(text));
    // At the end of the text, "199" of the last shape selected.
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Up);
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClick(&editor, Qt::Key_Left);
    QTest::keyClick(&editor, Qt::Key_Left);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&editor, Qt::Key_Left, Qt::ShiftModifier);
    }
    const auto where = std::make_tuple(199, 5, std::string("199"));
    ASSERT_EQ(CursorAt(editor), where);
    QTest::keyClick(&editor, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(editor.isSearchVisible());
    QTest::keyClicks(editor.searchField(), "sphere");  // replaces the selected "199"
    // A miss reports in the status label while the cursor and the selection stay as the user left
    // them.
    EXPECT_EQ(editor.searchStatus()->text(), QStringLiteral("Not found"));
    EXPECT_EQ(CursorAt(editor), where);
    // Find next and previous in the field, then F3 and Shift+F3: each fails and moves nothing.
    QTest::keyClick(editor.searchField(), Qt::Key_Return);
    EXPECT_EQ(CursorAt(editor), where);
    QTest::keyClick(editor.searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(CursorAt(editor), where);
    EXPECT_EQ(editor.searchStatus()->text(), QStringLiteral("Not found"));
    QTest::keyClick(editor.searchField(), Qt::Key_Escape);
    ASSERT_FALSE(editor.isSearchVisible());
    // F3 and Shift+F3 reach the editor with the bar closed and reuse the last search text, which
    // still has no match.
    QTest::keyClick(&editor, Qt::Key_F3);
    QTest::keyClick(&editor, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(CursorAt(editor), where);
    // What is typed lands on the selection the user saw.
    QTest::keyClicks(&editor, "42");
    // The typed text replaced the selection on block 199, and block 0 is untouched, so no failed
    // search moved the cursor to a wrapped position.
    EXPECT_EQ(editor.document()->findBlockByNumber(199).text(), QStringLiteral("cube(42);"));
    EXPECT_EQ(editor.document()->findBlockByNumber(0).text(), QStringLiteral("cube(0);"));
}

TEST_F(SCADCodeEditorTest, FindAsYouTypeSearchesFromWhereTheSearchBegan) {
    editor.resize(500, 300);
    editor.show();
    editor.setFocus();
    // "ball(5)" on lines 11, 29, 44 and 65; the lines above hold its first letters.
    QStringList lines;
    for (int i = 0; i < 70; ++i) {
        lines << QStringLiteral("x = %1;").arg(i);
    }
    lines[1] = "// b";
    lines[2] = "// ba";
    lines[3] = "// bal";
    lines[4] = "// ball";
    lines[5] = "ball(3);";
    for (const int line : {11, 29, 44, 65}) {
        lines[line] = "ball(5);";
    }
    editor.setValue(FromQString(lines.join('\n')));
    QTest::keyClick(&editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = editor.searchField();
    QTest::keyClicks(field, "ball(5)");
    EXPECT_EQ(CursorAt(editor), std::make_tuple(11, 7, std::string("ball(5)")));
    // Erased back, letter by letter, to nothing: back where the search began.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(CursorAt(editor), std::make_tuple(11, 6, std::string("ball(5")));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(CursorAt(editor), std::make_tuple(5, 5, std::string("ball(")))
        << "\"ball(\" first occurs on line 5";
    for (int i = 0; i < 5; ++i) {
        // Five more Backspaces empty the field; with nothing to find the cursor goes back to the
        // search start with no selection.
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    EXPECT_EQ(CursorAt(editor), std::make_tuple(0, 0, std::string()));
    EXPECT_TRUE(editor.searchStatus()->text().isEmpty());
    // Return, F3 and Shift+F3 go on from the match shown; typing on refines from there.
    QTest::keyClicks(field, "ball(5)");
    EXPECT_EQ(std::get<0>(CursorAt(editor)), 11);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(std::get<0>(CursorAt(editor)), 29);
    QTest::keyClick(field, Qt::Key_F3);
    EXPECT_EQ(std::get<0>(CursorAt(editor)), 44);
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(std::get<0>(CursorAt(editor)), 29);
    QTest::keyClick(field, Qt::Key_Semicolon);
    EXPECT_EQ(CursorAt(editor), std::make_tuple(29, 8, std::string("ball(5);")));
    // From below the last one the search wraps to the first.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field, "ball(5)");
    EXPECT_EQ(CursorAt(editor), std::make_tuple(11, 7, std::string("ball(5)")));
}

TEST_F(SCADCodeEditorTest, FoldRegionsFollowBracesBracketsAndComments) {
    editor.setValue(
        "module m() {\n"         // 0: braces
        "  if (a) {\n"           // 1: nested braces
        "    x = \"{\"; // {\n"  // 2: neither
        "  } else {\n"           // 3: not foldable
        "  }\n"                  // 4
        "}\n"                    // 5
        "cube([\n"               // 6: brackets at depth 0
        "  1, 2, 3]);\n"         // 7
        "/* a\n"                 // 8: comment
        "   b */\n");            // 9
    const int kinds[] = {1, 1, 0, 0, 0, 0, 3, 0, 2, 0};
    for (int b = 0; b < 10; ++b) {
        ASSERT_NE(Fold(editor, b), nullptr) << b;
        EXPECT_EQ(Fold(editor, b)->kind, kinds[b]) << b;
    }
    EXPECT_EQ(Fold(editor, 2)->depth, 2);
    // findFoldEnd returns the block that closes the region: brace 0 closes on 5, bracket 6 on 7,
    // comment 8 on 9.
    EXPECT_EQ(editor.findFoldEnd(editor.document()->findBlockByNumber(0)).blockNumber(), 5);
    EXPECT_EQ(editor.findFoldEnd(editor.document()->findBlockByNumber(6)).blockNumber(), 7);
    EXPECT_EQ(editor.findFoldEnd(editor.document()->findBlockByNumber(8)).blockNumber(), 9);

    // Collapsing hides the region with its closing line; expanding keeps a folded inner one.
    editor.toggleFold(editor.document()->findBlockByNumber(1));
    EXPECT_FALSE(Visible(editor, 2));
    EXPECT_FALSE(Visible(editor, 4));
    editor.toggleFold(editor.document()->findBlockByNumber(0));
    EXPECT_FALSE(Visible(editor, 1));
    EXPECT_FALSE(Visible(editor, 5));
    EXPECT_TRUE(Visible(editor, 0));
    editor.toggleFold(editor.document()->findBlockByNumber(0));
    EXPECT_TRUE(Visible(editor, 1));
    EXPECT_FALSE(Visible(editor, 2)) << "the folded inner region stays folded";
    EXPECT_TRUE(Visible(editor, 5));

    // Deleting a folded region's header shows its lines again.
    QTextCursor cursor(editor.document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText("  x = 1;");
    // The change notice is queued and then posts one recalculation, so two processEvents rounds
    // are needed before visibility settles.
    QCoreApplication::processEvents();  // the queued change notice
    QCoreApplication::processEvents();  // the one recalculation it posts
    for (int b = 0; b < editor.blockCount(); ++b) {
        EXPECT_TRUE(Visible(editor, b)) << b;
    }
    // Leaves every region open before the fixture tears down.
    editor.expandAllFolds();
}

// Clicks right of the line's end, as a user puts the cursor at its end.
void ClickLineEnd(SCADCodeEditor& editor, int block) {
    // Clicking near the viewport's right edge, past the text, puts the cursor at the end of that
    // line.
    const QTextCursor at(editor.document()->findBlockByNumber(block));
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {},
                      QPoint(editor.viewport()->width() - 4, editor.cursorRect(at).center().y()));
}

// Same two rounds as above, for a fold recalculation posted by an edit.
void SettleFolds() {
    QCoreApplication::processEvents();  // the queued change notice
    QCoreApplication::processEvents();  // the one recalculation it posts
}

TEST_F(SCADCodeEditorTest, TypedTextNeverLandsInAFoldedBlock) {
    // Blocks of ball: 0 "a = 1;", 1 the module header, 2 the sphere line, 3 "}", 4 "ball(5);", 5
    // empty.
    const char* ball = "a = 1;\nmodule ball(r) {\n  sphere(r);\n}\nball(5);\n";
    const char* nested = "module a() {\n  module b() {\n    x;\n  }\n}\ny;\n";
    struct Case {
        const char* name;
        const char* text;
        // Inner headers come first so that, after the outer fold, they sit inside it.
        std::vector<int> folds;  // header lines clicked in the fold gutter, in order
        int click;               // the line whose end is clicked
        // When true the cursor is placed inside the region before folding, so folding itself must
        // move it out.
        bool click_first;        // before folding
        std::vector<QKeyCombination> keys;
        const char* typed;
        const char* result;
        // Checked against the first header in folds.
        bool folded;  // the first fold afterwards
    };
    const Case cases[] = {
        {"End, Right steps over the fold",
         ball,
         {1},
         1,
         false,
         {Qt::Key_End, Qt::Key_Right},
         "QQ",
         "a = 1;\nmodule ball(r) {\n  sphere(r);\n}\nQQball(5);\n",
         true},
        {"Left from below steps back over it",
         ball,
         {1},
         4,
         false,
         {Qt::Key_Home, Qt::Key_Left},
         "QQ",
         "a = 1;\nmodule ball(r) {QQ\n  sphere(r);\n}\nball(5);\n",
         true},
        {"Down skips it",
         ball,
         {1},
         0,
         false,
         {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down},
         "QQ",
         "a = 1;\nmodule ball(r) {\n  sphere(r);\n}\nQQball(5);\n",
         true},
        {"PageDown, Up",
         ball,
         {1},
         0,
         false,
         {Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Up, Qt::Key_Home},
         "QQ",
         "a = 1;\nQQmodule ball(r) {\n  sphere(r);\n}\nball(5);\n",
         true},
        {"Ctrl+End with the fold at the end",
         "a = 1;\nmodule m() {\n  x;\n}",
         {1},
         0,
         false,
         {Qt::ControlModifier | Qt::Key_End},
         "QQ",
         "a = 1;\nmodule m() {QQ\n  x;\n}",
         true},
        {"Folding moves the cursor out",
         ball,
         {1},
         2,
         true,
         {},
         "QQ",
         "a = 1;\nmodule ball(r) {QQ\n  sphere(r);\n}\nball(5);\n",
         true},
        {"Delete at the header's end opens it",
         ball,
         {1},
         1,
         false,
         {Qt::Key_Delete},
         "",
         "a = 1;\nmodule ball(r) {  sphere(r);\n}\nball(5);\n",
         false},
        {"Backspace below it opens it",
         ball,
         {1},
         4,
         false,
         {Qt::Key_Home, Qt::Key_Backspace},
         "",
         "a = 1;\nmodule ball(r) {\n  sphere(r);\n}ball(5);\n",
         false},
        {"A new line below the header opens it",
         ball,
         {1},
         1,
         false,
         {Qt::Key_Return},
         "x",
         "a = 1;\nmodule ball(r) {\nx\n  sphere(r);\n}\nball(5);\n",
         false},
        {"Nested folds are stepped over at once",
         nested,
         {1, 0},
         0,
         false,
         {Qt::Key_Right},
         "Q",
         "module a() {\n  module b() {\n    x;\n  }\n}\nQy;\n",
         true},
        {"Shift+Right selects over it",
         ball,
         {1},
         1,
         false,
         {Qt::ShiftModifier | Qt::Key_Right},
         "",
         ball,
         true},
    };
    editor.resize(500, 300);
    editor.show();
    // One editor serves every case; setValue replaces the text before each case's folds and
    // clicks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.setValue(c.text);
        editor.setFocus();
        if (c.click_first) {
            ClickLineEnd(editor, c.click);
        }
        for (const int header : c.folds) {
            ClickFold(editor, header);
        }
        if (!c.click_first) {
            ClickLineEnd(editor, c.click);
        }
        // After each key, not just at the end, the cursor's block must be visible.
        for (const QKeyCombination key : c.keys) {
            QTest::keyClick(&editor, key.key(), key.keyboardModifiers());
            EXPECT_TRUE(editor.textCursor().block().isVisible());
        }
        QTest::keyClicks(&editor, c.typed);
        // Edits such as Delete or Return change the header's region, so the posted recalculation
        // is drained before the result is checked.
        SettleFolds();
        EXPECT_EQ(editor.toPlainText().toStdString(), c.result);
        // The cursor stands where the text went in, on a line the user sees.
        EXPECT_TRUE(editor.textCursor().block().isVisible());
        // The header may no longer carry FoldData once edits merge it with other lines, so a null
        // counts as not folded.
        const FoldData* fold = Fold(editor, c.folds.front());
        EXPECT_EQ(fold && fold->folded, c.folded);
        // The line after the first header shows exactly when that fold is open.
        EXPECT_EQ(Visible(editor, c.folds.front() + 1), !c.folded);
        // When something was typed, the text left of the cursor on its line must end with it,
        // proving the text went in where the cursor stands.
        if (c.typed[0]) {
            const QTextCursor cursor = editor.textCursor();
            EXPECT_TRUE(cursor.block().text().left(cursor.positionInBlock()).endsWith(c.typed))
                << cursor.block().text().toStdString();
        }
    }

    // Undo of an edit inside a folded region opens it: the user sees what it changed.
    editor.setValue(ball);
    editor.setFocus();
    // Edit inside the region first, then fold over the edited line, so the undo below changes
    // hidden text.
    ClickLineEnd(editor, 2);
    QTest::keyClicks(&editor, " // mine");
    ClickFold(editor, 1);
    ASSERT_FALSE(Visible(editor, 2));
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.toPlainText().toStdString(), ball);
    EXPECT_TRUE(Visible(editor, 2));
    EXPECT_EQ(editor.textCursor().blockNumber(), 2);
}

TEST_F(SCADCodeEditorTest, UndoAndRedoThatBringTextIntoAFoldOpenIt) {
    // 5,000 lines below the folds: the cursor waits far below the edits.
    QString tail;
    // 5,000 tail lines put Ctrl+End far from the edits, so the undo and redo must bring the cursor
    // back up.
    for (int i = 0; i < 5000; ++i) {
        tail += QStringLiteral("x%1 = %1;\n").arg(i);
    }
    const QString text =
        "a = 1;\nmodule ball(r) {\n  sphere(r);\n}\nmodule cup() {\n  cylinder(1);\n}\n" + tail;
    editor.resize(500, 300);
    editor.show();
    editor.setValue(FromQString(text));
    editor.setFocus();
    // Delete the line "  sphere(r);", fold what is left of its block, go to the end.
    ClickLineEnd(editor, 2);
    QTest::keyClick(&editor, Qt::Key_Home);
    QTest::keyClick(&editor, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Delete);
    SettleFolds();
    ClickFold(editor, 1);
    ASSERT_FALSE(Visible(editor, 2));
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    // Undo brings the line back inside the fold: the fold opens, the cursor is on the line.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    SettleFolds();
    ASSERT_EQ(editor.toPlainText(), text);
    EXPECT_FALSE(Fold(editor, 1)->folded);
    EXPECT_TRUE(Visible(editor, 2));
    EXPECT_TRUE(Visible(editor, 3));
    // Either the restored line or the "}" after it is accepted as the cursor's line.
    EXPECT_TRUE(editor.textCursor().blockNumber() == 2 || editor.textCursor().blockNumber() == 3);
    // Folded again, the cursor below: Redo deletes the line inside the fold, which opens.
    QTest::keyClick(&editor, Qt::Key_Home, Qt::ControlModifier);
    ClickFold(editor, 1);
    ASSERT_FALSE(Visible(editor, 2));
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+Shift+Z redoes the deletion inside the again-folded region, which must open too.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    SettleFolds();
    EXPECT_FALSE(Fold(editor, 1)->folded);
    EXPECT_TRUE(Visible(editor, 2));
    EXPECT_TRUE(editor.textCursor().block().isVisible());
    // Typed text lands where the cursor is shown.
    QTest::keyClicks(&editor, "Q");
    // After the redo the cursor is at the start of "}", now block 2, so the typed "Q" gives "Q}".
    EXPECT_EQ(editor.document()->findBlockByNumber(editor.textCursor().blockNumber()).text(),
              QStringLiteral("Q}"));
}

TEST_F(SCADCodeEditorTest, AFoldWhoseLinesWereDeletedIsFoldedNoMore) {
    // The lines a fold hid are deleted with the line break after its header: the header now
    // opens other lines, which show. It is unfolded, so one click folds them.
    struct Case {
        const char* name;
        const char* text;
        std::vector<QKeyCombination> keys;  // from the folded header's end
        const char* result;
        // Index of a line the header covers after the edit, visible until the header is clicked
        // once more.
        int hidden;  // the line one click on the header then hides
    };
    const Case cases[] = {
        {"Shift+Down, Delete",
         "a = 1;\nmodule ball(r) {\n  sphere(r);\n}\nmodule cup() {\n  cylinder(1);\n}\n",
         {Qt::ShiftModifier | Qt::Key_Down, Qt::Key_Delete},
         "a = 1;\nmodule ball(r) {\n  cylinder(1);\n}\n",
         2},
        {"Shift+Ctrl+End, Ctrl+X, Return, typing",
         "a = 1;\nmodule ball(r) {\n  sphere(r);\n}\n",
         {Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_End, Qt::ControlModifier | Qt::Key_X,
          Qt::Key_Return, Qt::Key_Y},
         "a = 1;\nmodule ball(r) {\ny",
         2},
    };
    editor.resize(500, 300);
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.setValue(c.text);
        editor.setFocus();
        ClickFold(editor, 1);
        ClickLineEnd(editor, 1);
        for (const QKeyCombination key : c.keys) {
            QTest::keyClick(&editor, key.key(), key.keyboardModifiers());
            // Each edit posts its own recalculation, so it is drained after every key rather than
            // once at the end.
            SettleFolds();
        }
        ASSERT_EQ(editor.toPlainText().toStdString(), c.result);
        EXPECT_FALSE(Fold(editor, 1)->folded);
        EXPECT_TRUE(Visible(editor, c.hidden));
        // One click must fold the header's new lines, which shows the header was left unfolded and
        // not merely with its lines shown.
        ClickFold(editor, 1);
        EXPECT_FALSE(Visible(editor, c.hidden));
        EXPECT_TRUE(editor.textCursor().block().isVisible());
    }
}

TEST_F(SCADCodeEditorTest, EditsRecalculateAsFarAsTheyReach) {
    editor.setValue("a = 1;\nm() {\n  b;\n}\nc = [\n 1];\n");
    EXPECT_EQ(Fold(editor, 1)->kind, 1);
    QTextCursor cursor(editor.document());
    cursor.insertText("/* ");  // opens a comment over everything below
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Fold(editor, 0)->kind, 2);
    EXPECT_EQ(Fold(editor, 1)->kind, 0);
    EXPECT_EQ(Fold(editor, 4)->kind, 0);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 3);
    cursor.removeSelectedText();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Fold(editor, 1)->kind, 1);
    EXPECT_EQ(Fold(editor, 4)->kind, 3);
    // "  b;" sits inside the one brace of "m() {".
    EXPECT_EQ(Fold(editor, 2)->depth, 1);
}

TEST_F(SCADCodeEditorTest, AnimatedFoldingTicksByBlockCount) {
    // Turns animation back on so toggleFold runs on a timer instead of at once.
    WidgetOptions::animation_scale.set(1.0);
    QString four = "a {\n";
    for (int i = 0; i < 3; ++i) {
        four += "x;\n";
    }
    four += "}\n";
    editor.setValue(FromQString(four));
    editor.toggleFold(editor.document()->firstBlock());
    // The timer's interval depends on the region's block count: 50 ms for these four blocks and 1
    // ms for 500 below.
    EXPECT_EQ(editor.foldTimerInterval(), 50);  // 4 blocks
    // Completes the running animation at once so the final visibility can be read.
    editor.finishFoldAnimation();
    EXPECT_FALSE(Visible(editor, 4));
    QString many = "a {\n";
    for (int i = 0; i < 499; ++i) {
        many += "x;\n";
    }
    many += "}\n";
    editor.setValue(FromQString(many));
    editor.toggleFold(editor.document()->firstBlock());
    EXPECT_EQ(editor.foldTimerInterval(), 1);  // 500 blocks
    EXPECT_TRUE(editor.isFoldAnimating());
    // Replacing the text while an animation runs must end it first.
    editor.setValue("b;");  // finishes the animation first
    EXPECT_FALSE(editor.isFoldAnimating());
}

TEST_F(SCADCodeEditorTest, RangesFollowEditsAndFocusCollapsesTheRest) {
    editor.setValue("module a() {\n cube(1);\n}\nmodule b() {\n sphere(1);\n}\nb();\n");
    SCADRanges ranges;
    // Offsets into the text as last set by setValue; the end is 53.
    ranges.push_back(Vector<2, u32>(38, 53));                            // "module b() {..."
    // With no edits the offsets come back unchanged.
    EXPECT_EQ(editor.translateCleanRangesToCurrent(ranges)[0][0], 38u);  // no edits
    QTextCursor cursor(editor.document());
    // Inserting seven characters before the range shifts both ends by seven: 38 to 45 and 53 to
    // 60.
    cursor.insertText("// new\n");
    const SCADRanges moved = editor.translateCleanRangesToCurrent(ranges);
    EXPECT_EQ(moved[0][0], 45u);
    EXPECT_EQ(moved[0][1], 60u);
    // Folds every region outside the given ranges and leaves regions inside them open.
    editor.collapseOutsideRanges(moved);
    EXPECT_FALSE(Visible(editor, 2)) << "module a's body is folded";
    EXPECT_TRUE(Visible(editor, 5)) << "module b's body stays";
    editor.expandAllFolds();
    EXPECT_TRUE(Visible(editor, 2));
}

TEST_F(SCADCodeEditorTest, SignatureHtmlMarksTheArgument) {
    // The highlighter supplies the styles the rendered signature uses, so it is attached before
    // rendering.
    SCADSyntaxHighlighter highlighter(editor.document());
    editor.setSyntaxHighlighter(&highlighter);
    // The lookup result is dereferenced directly, so this relies on the builtin table containing
    // cube and sphere.
    const SCADBuiltinSpec& cube = *FindSCADBuiltin("cube");
    // The arguments are the spec, the argument index to underline and an element index within it,
    // -1 for none; argument 1 of cube is center.
    EXPECT_EQ(editor.renderSignatureHtml(cube, 1, -1).toStdString(),
              "<span style=\"color:#880088;font-weight:bold\">cube</span>(size=<span "
              "style=\"color:#008080;font-style:italic\">&lt;num&gt;</span> <span "
              "style=\"color:#0000b4;font-weight:bold\">|</span> [x,y,z], <span "
              "style=\"font-weight:bold;text-decoration:underline\">center=<span "
              "style=\"color:#008080;font-style:italic\">&lt;bool&gt;</span></span>)<br/><span "
              "style=\"color:#008000;font-style:italic\">Axis-aligned cube. size is a scalar "
              "(uniform) or a 3-vector [x,y,z].</span>");
    // cube([10, 20: the "[x,y,z]" piece of size, its y in bold.
    const QString element = editor.renderSignatureHtml(cube, 0, 1);
    EXPECT_TRUE(
        element.contains("<span style=\"font-weight:bold;text-decoration:underline\"> [x,<span "
                         "style=\"color:#880088;font-weight:bold\">y</span>,z]</span>"))
        << element.toStdString();
    const SCADBuiltinSpec& sphere = *FindSCADBuiltin("sphere");
    EXPECT_TRUE(editor.renderSignatureHtml(sphere, 0, -1)
                    .contains("text-decoration:underline\">r=<span style=\"color:#008080;"
                              "font-style:italic\">&lt;num&gt;</span> </span>"));
    // Index 2 of sphere underlines the "$fn=" parameter.
    EXPECT_TRUE(editor.renderSignatureHtml(sphere, 2, -1)
                    .contains("text-decoration:underline\">$fn=<span"));
}

TEST_F(SCADCodeEditorTest, ArgumentHintFollowsTheCursor) {
    QString hint;
    // The hint is captured from the signal; an empty string means no hint is shown.
    QObject::connect(&editor, &SCADCodeEditor::argumentInfoChangedSignal,
                     [&hint](const QString& html) { hint = html; });
    struct Case {
        const char* text;
        bool shown;
        const char* marked;
    };
    const Case cases[] = {
        {"cube([10, 20", true, ">y</span>"},
        {"sphere(10, 10, ", true, "underline\">$fn="},
        {"sphere(d=", true, "underline\">r="},
        {"module m() {", false, ""},
        {"cube(1);", false, ""},
        {"mine(1, ", false, ""},
        {"cube(\"(,\", ", true, "underline\">center="},
        // A string ending in an escaped backslash ends at its quote.
        {"cube(\"a\\\\\", ", true, "underline\">center="},
    };
    for (const Case& c : cases) {
        editor.setValue(c.text);
        // Moving End, Start, End makes the cursor change position at the end whatever setValue
        // left, so the hint is worked out anew for each case.
        editor.moveCursor(QTextCursor::End);
        editor.moveCursor(QTextCursor::Start);
        editor.moveCursor(QTextCursor::End);
        EXPECT_EQ(!hint.isEmpty(), c.shown) << c.text;
        if (c.shown) {
            EXPECT_TRUE(hint.contains(c.marked)) << c.text << "\n" << hint.toStdString();
        }
    }
}

QStringList Candidates(const QCompleter& completer) {
    QStringList out;
    // Reads the completer's filtered model row by row, giving the candidates it currently offers.
    for (int row = 0; row < completer.completionCount(); ++row) {
        out << completer.completionModel()->index(row, 0).data().toString();
    }
    return out;
}

TEST_F(SCADCodeEditorTest, CompletionOpensForTwoLettersAndAddsParentheses) {
    editor.show();
    editor.setFocus();
    editor.setValue("myvalue = 1;\n");
    editor.moveCursor(QTextCursor::End);
    // One letter alone does not open the list; the completer may not even exist yet.
    QTest::keyClick(&editor, Qt::Key_C);
    EXPECT_TRUE(!editor.completer() || !editor.completer()->popup()->isVisible());
    QTest::keyClick(&editor, Qt::Key_U);
    ASSERT_NE(editor.completer(), nullptr);
    EXPECT_TRUE(editor.completer()->popup()->isVisible());
    const QStringList candidates = Candidates(*editor.completer());
    EXPECT_TRUE(candidates.contains(QStringLiteral("cube"))) << candidates.join(' ').toStdString();
    // The word being typed is not offered as a candidate of itself.
    EXPECT_FALSE(candidates.contains(QStringLiteral("cu"))) << "the typed word is no candidate";
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.completer()->popup()->isVisible());
    // After Escape, further letters of the same word keep the list closed.
    QTest::keyClick(&editor, Qt::Key_B);
    EXPECT_FALSE(editor.completer()->popup()->isVisible()) << "stays closed within the word";
    // Ctrl+Space opens the list on demand, with "cube" as the current entry for "cub".
    QTest::keyClick(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(editor.completer()->popup()->isVisible());
    EXPECT_EQ(editor.completer()->currentCompletion(), QStringLiteral("cube"));
    QTest::keyClick(editor.completer()->popup(), Qt::Key_Return);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("myvalue = 1;\ncube()"));
    // The completion adds "()" and leaves the cursor between the two parentheses, one before the
    // end.
    EXPECT_EQ(editor.textCursor().position(), editor.toPlainText().size() - 1);
}

TEST_F(SCADCodeEditorTest, CompletionTakesTheFirstEntryAndClosesWhenTheCursorLeavesTheWord) {
    struct Case {
        const char* text;   // before typing, the cursor at its end
        const char* typed;  // typed, then the keys
        std::vector<Qt::Key> keys;
        const char* result;  // the whole text afterwards
    };
    const Case cases[] = {
        // The first, preselected entry is a real completion: Return or Tab takes it.
        {"", "cyl", {Qt::Key_Return}, "cylinder()"},
        {"", "sph", {Qt::Key_Tab}, "sphere()"},
        // A word used elsewhere stays a candidate.
        {"cyl = 2;\n", "cyl", {Qt::Key_Return}, "cyl = 2;\ncyl"},
        // A name typed on a line just left is offered.
        {"", "myvalue = 1;\nmyv", {Qt::Key_Return}, "myvalue = 1;\nmyvalue"},
        // The cursor leaves the word: the list closes, Return is a new line.
        {"x = 1;", "cu", {Qt::Key_Left, Qt::Key_Left, Qt::Key_Return}, "x = 1;\ncu"},
        {"x = 1;", "cu", {Qt::Key_Left, Qt::Key_Return}, "x = 1;c\nu"},
        {"x = 1;", "cu", {Qt::Key_Home, Qt::Key_Return}, "\nx = 1;cu"},
    };
    editor.show();
    for (const Case& c : cases) {
        editor.setValue(c.text);
        editor.setFocus();
        editor.moveCursor(QTextCursor::End);
        // Lines of the typed text are entered one by one with Return between, so the completer
        // sees each line as typed.
        const QStringList lines = QString::fromUtf8(c.typed).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(&editor, Qt::Key_Return);
            }
            QTest::keyClicks(&editor, lines[i]);
        }
        for (const Qt::Key key : c.keys) {
            // A key goes to the popup while it is visible, since it then owns the keyboard, and to
            // the editor otherwise.
            QWidget* to = editor.completer() && editor.completer()->popup()->isVisible()
                              ? static_cast<QWidget*>(editor.completer()->popup())
                              : static_cast<QWidget*>(&editor);
            QTest::keyClick(to, key);
        }
        EXPECT_EQ(editor.toPlainText(), QString::fromUtf8(c.result)) << c.text << c.typed;
    }

    // Completing inside a call's name adds no second "(".
    editor.setValue("myvalue = 1;\nmy(");
    editor.moveCursor(QTextCursor::End);
    editor.moveCursor(QTextCursor::Left);
    QTest::keyClick(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(editor.completer()->popup()->isVisible());
    QTest::keyClick(editor.completer()->popup(), Qt::Key_Return);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("myvalue = 1;\nmyvalue("));
}

TEST_F(SCADCodeEditorTest, TypingAfterACompletionDoesNotDoubleItsParentheses) {
    // "<" takes the first entry of the completion list (typed as Return to the list).
    struct Case {
        const char* typed;
        const char* result;
    };
    // Example: "cu", the completion gives "cube()" with the cursor inside, "1" goes in, and the
    // typed ")" steps over the added one, so ";" ends the line as "cube(1);".
    const Case cases[] = {
        {"cu<1);", "cube(1);"},
        {"cyl<(h=2);", "cylinder(h=2);"},
        {"cu<[1, 2, 3]);", "cube([1, 2, 3]);"},
        // Nested calls and brackets: a ")" that closes one of them is typed.
        {"cu<f(2));", "cube(f(2));"},
        {"cyl<((1 + 2) * 3);", "cylinder((1 + 2) * 3);"},
        {"te<\"a)\");", "text(\"a)\");"},
        // Two completions, nested and in a row.
        {"tra<[1, 0, 0]) sph<1);", "translate([1, 0, 0]) sphere(1);"},
        {"tra<sph<1));", "translate(sphere(1));"},
        {"cu<1);\nsph<2);", "cube(1);\nsphere(2);"},
        // The same word again after a new name joined the list: its first entry is chosen.
        {"cu<x);\ncu<2);", "cube(x);\ncube(2);"},
    };
    editor.show();
    for (const Case& c : cases) {
        editor.setValue("");
        editor.setFocus();
        // Each character is a separate keystroke; "<" takes the first list entry and "\n" presses
        // Return in the editor.
        for (const char* at = c.typed; *at; ++at) {
            if (*at == '<') {
                ASSERT_TRUE(editor.completer() && editor.completer()->popup()->isVisible())
                    << c.typed;
                QTest::keyClick(editor.completer()->popup(), Qt::Key_Return);
            } else if (*at == '\n') {
                QTest::keyClick(&editor, Qt::Key_Return);
            } else {
                QTest::keyClicks(&editor, QString(QLatin1Char(*at)));
            }
        }
        EXPECT_EQ(editor.toPlainText().toStdString(), c.result) << c.typed;
        // The cursor must end after everything typed, so no stray ")" was left behind it.
        EXPECT_TRUE(editor.textCursor().atEnd()) << c.typed;
    }
}

TEST_F(SCADCodeEditorTest, ACompletionsCloseIsSteppedOverAfterTheCursorLeftAndCameBack) {
    // A step: text typed, a key, the first completion taken ("" with no key), or a click.
    enum class Act { e_type, e_key, e_take, e_click_above, e_click_before_close };
    struct Step {
        Act act;
        const char* text = "";
        QKeyCombination key = {};
    };
    // Builders for steps that type text or press a key; take picks the first completion through
    // the popup.
    const auto type = [](const char* text) { return Step{Act::e_type, text}; };
    const auto key = [](QKeyCombination k) { return Step{Act::e_key, "", k}; };
    const Step take{Act::e_take};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* result;
    };
    const Case cases[] = {
        {"End, Left",
         {type("cu"), take, type("[1, 2]"), key(Qt::Key_End), key(Qt::Key_Left), type(");")},
         "a = 1;\ncube([1, 2]);"},
        {"a click on the line above and back before the \")\"",
         {type("cu"), take, type("10"), Step{Act::e_click_above}, Step{Act::e_click_before_close},
          type(");")},
         "a = 1;\ncube(10);"},
        {"Undo right after the step",
         {type("cu"), take, type("1"), type(")"), key(Qt::ControlModifier | Qt::Key_Z),
          type("2);")},
         "a = 1;\ncube(2);"},
        {"a \"(\" typed after coming back is typed",
         {type("cu"), take, key(Qt::Key_End), key(Qt::Key_Left), type("(1 + 2) * 3);")},
         "a = 1;\ncube((1 + 2) * 3);"},
    };
    editor.resize(500, 300);
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.setValue("a = 1;\n");
        editor.setFocus();
        // Every case starts on the empty line after "a = 1;".
        QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
        for (const Step& step : c.steps) {
            switch (step.act) {
                case Act::e_type:
                    QTest::keyClicks(&editor, step.text);
                    break;
                case Act::e_key:
                    QTest::keyClick(&editor, step.key.key(), step.key.keyboardModifiers());
                    break;
                case Act::e_take:
                    ASSERT_TRUE(editor.completer() && editor.completer()->popup()->isVisible());
                    QTest::keyClick(editor.completer()->popup(), Qt::Key_Return);
                    break;
                case Act::e_click_above:
                    ClickLineEnd(editor, 0);
                    break;
                case Act::e_click_before_close: {
                    // The left half of the ")": the cursor goes before it.
                    QTextCursor close(editor.document()->findBlockByNumber(1));
                    close.setPosition(close.block().position() +
                                      int(close.block().text().lastIndexOf(')')));
                    const QRect at = editor.cursorRect(close);
                    // Clicking 2 pixels into that character's cell, its left half, puts the cursor
                    // before the ")" rather than after it.
                    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {},
                                      QPoint(at.x() + 2, at.center().y()));
                    break;
                }
            }
        }
        EXPECT_EQ(editor.toPlainText().toStdString(), c.result);
        // The cursor stands after the final ";", so the close was stepped over and not doubled.
        EXPECT_TRUE(editor.textCursor().atEnd());
    }
}

TEST_F(SCADCodeEditorTest, HostileTextStaysUsable) {
    // 100,000 unclosed "(", stray "}", an unterminated string and a NUL character: the editor must
    // load, fold and expand without error.
    QString text(100000, QLatin1Char('('));
    text += QStringLiteral("}}}\n\"open");
    text += QChar(0);
    editor.setValue(FromQString(text));
    editor.moveCursor(QTextCursor::End);
    editor.recalculateFoldRegions();
    editor.expandAllFolds();
    // The text holds one line break, so it stays two blocks after recalculation.
    EXPECT_EQ(editor.blockCount(), 2);
}

}  // namespace
