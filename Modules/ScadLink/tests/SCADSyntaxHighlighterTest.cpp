/*
 * Checks SCADSyntaxHighlighter by highlighting a QTextDocument and reading the formats left on
 * each block's layout. A Fixture owns the document and the highlighter bound to it. FormatAt and
 * ColorAt find the format range covering one column. The tests compare those formats against the
 * highlighter's colour accessors, the block user states, the colour sets chosen for a background
 * and the bold range.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "ScadLink/SCADSyntaxHighlighter.h"

using namespace Kavro;

namespace {

// The format at a character of a block.
QTextCharFormat FormatAt(const QTextDocument& document, int block, int column) {
    // Scans the layout's format ranges, where QSyntaxHighlighter stores its formats, for the
    // half-open range [start, start + length) that holds the column. When none covers it, the
    // result is an empty format.
    const QTextBlock b = document.findBlockByNumber(block);
    for (const QTextLayout::FormatRange& range : b.layout()->formats()) {
        if (column >= range.start && column < range.start + range.length) {
            return range.format;
        }
    }
    return {};
}

QColor ColorAt(const QTextDocument& document, int block, int column) {
    const QTextCharFormat f = FormatAt(document, block, column);
    // An invalid QColor marks text left without a foreground brush, which the tests treat as plain
    // code.
    return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
}

struct Fixture {
    // The document is declared before the highlighter, so it already exists when its address is
    // handed over. rehighlight then formats every block of the text set here.
    explicit Fixture(const QString& text) : highlighter(&document) {
        document.setPlainText(text);
        highlighter.rehighlight();
    }
    int state(int block) const { return document.findBlockByNumber(block).userState(); }
    QTextDocument document;
    SCADSyntaxHighlighter highlighter;
};

TEST(SCADSyntaxHighlighterTest, FormatsTokensCommentsAndStrings) {
    Fixture f("cube(10); // a \"remark\"\nx = \"a // b\"; y = true;\nmodule m() {}\nfoo(1);");
    const SCADSyntaxHighlighter& h = f.highlighter;
    // In "cube(10); // a "remark"", column 0 is 'c', 5 is the '1' of 10 and 10 is the first '/'.
    // Column 20 lies inside the quoted word after //, so the comment wins over the string.
    EXPECT_EQ(ColorAt(f.document, 0, 0), h.builtinColor());
    EXPECT_EQ(ColorAt(f.document, 0, 5), h.numberColor());
    EXPECT_EQ(ColorAt(f.document, 0, 10), h.commentColor());
    EXPECT_TRUE(FormatAt(f.document, 0, 10).fontItalic());
    EXPECT_EQ(ColorAt(f.document, 0, 20), h.commentColor());  // to the end
    // "//" inside a string starts no comment.
    EXPECT_EQ(ColorAt(f.document, 1, 4), h.stringColor());
    EXPECT_EQ(ColorAt(f.document, 1, 11), h.stringColor());  // the closing quote
    EXPECT_EQ(ColorAt(f.document, 1, 18), h.booleanColor());
    EXPECT_EQ(FormatAt(f.document, 1, 18).fontWeight(), 700);
    EXPECT_EQ(ColorAt(f.document, 2, 0), h.keywordColor());
    EXPECT_FALSE(ColorAt(f.document, 3, 0).isValid());  // not a built-in
}

TEST(SCADSyntaxHighlighterTest, BlockCommentsCarryTheirState) {
    Fixture f("/* @materials\n{\"steel\": 1}\n*/ cube(1);\n/* one line */ x\n/* open\nstill\n*/");
    const SCADSyntaxHighlighter& h = f.highlighter;
    EXPECT_EQ(f.state(0), 2);
    EXPECT_EQ(f.state(1), 2);
    EXPECT_EQ(f.state(2), 0);
    for (int block : {0, 1}) {
        const QTextCharFormat format = FormatAt(f.document, block, 1);
        EXPECT_EQ(format.foreground().color(), h.materialsColor());
        EXPECT_EQ(format.fontWeight(), 700);
        EXPECT_TRUE(format.fontItalic());
    }
    EXPECT_EQ(ColorAt(f.document, 2, 0), h.materialsColor());
    EXPECT_EQ(ColorAt(f.document, 2, 3), h.builtinColor());
    EXPECT_EQ(f.state(3), 0);
    EXPECT_EQ(ColorAt(f.document, 3, 3), h.commentColor());
    EXPECT_EQ(f.state(4), 1);
    EXPECT_EQ(f.state(5), 1);
    EXPECT_EQ(ColorAt(f.document, 5, 0), h.commentColor());
    EXPECT_EQ(f.state(6), 0);
}

TEST(SCADSyntaxHighlighterTest, PositionsCountCharactersNotBytes) {
    // "ü" and an emoji (two UTF-16 units) before the tokens.
    Fixture f(QString::fromUtf8("s = \"ü😀\"; cube(1); // x"));
    const SCADSyntaxHighlighter& h = f.highlighter;
    // Columns count UTF-16 units: 'ü' is one unit and the emoji two, so the prefix is 11 units
    // long. That puts the closing quote at 8, ';' at 9, cube at 11 and its argument 1 at 16.
    const int cube = int(QString::fromUtf8("s = \"ü😀\"; ").size());
    EXPECT_EQ(ColorAt(f.document, 0, cube - 3), h.stringColor());  // the closing quote
    EXPECT_FALSE(ColorAt(f.document, 0, cube - 2).isValid());      // ";"
    EXPECT_EQ(ColorAt(f.document, 0, cube), h.builtinColor());
    EXPECT_EQ(ColorAt(f.document, 0, cube + 5), h.numberColor());
}

TEST(SCADSyntaxHighlighterTest, ColourSetsAndBoldRange) {
    Fixture f("cube(1);\nsphere(2);");
    SCADSyntaxHighlighter& h = f.highlighter;
    // The test expects the first colour set before any background is given. A dark (30,30,30)
    // background switches to the second set, and a lightness of exactly 0.5 brings back the first.
    EXPECT_EQ(h.keywordColor(), QColor(0, 0, 180));
    h.updateColorsForBackground(QColor(30, 30, 30));
    EXPECT_EQ(h.keywordColor(), QColor(86, 156, 255));
    EXPECT_EQ(h.stringColor(), QColor(206, 145, 120));
    QColor half;
    half.setHslF(0, 0, 0.5);
    h.updateColorsForBackground(half);
    EXPECT_EQ(h.keywordColor(), QColor(0, 0, 180));
    EXPECT_EQ(h.commentColor(), QColor(0, 128, 0));

    // "cube(1);\n" spans positions 0 to 8, so position 9 starts block 1. The end 13 is block 1,
    // column 4, the first character left unbolded, which makes the range half-open.
    h.setBoldRange(2, 13);  // "be(1);\nsphe"
    EXPECT_NE(FormatAt(f.document, 0, 1).fontWeight(), 700);
    EXPECT_EQ(FormatAt(f.document, 0, 2).fontWeight(), 700);
    EXPECT_EQ(FormatAt(f.document, 0, 2).foreground().color(), h.builtinColor());  // kept
    EXPECT_EQ(FormatAt(f.document, 1, 3).fontWeight(), 700);
    EXPECT_NE(FormatAt(f.document, 1, 4).fontWeight(), 700);
    // An empty range, with start equal to end, removes the bolding and resets boldStart to 0.
    h.setBoldRange(5, 5);
    EXPECT_EQ(h.boldStart(), 0);
    EXPECT_NE(FormatAt(f.document, 0, 2).fontWeight(), 700);
}

// A hundred thousand open brackets, an unterminated string, an unclosed block comment and a NUL
// must still finish highlighting. The second block ends inside the block comment, in state 1.
TEST(SCADSyntaxHighlighterTest, HostileTextStaysBounded) {
    QString nested(100000, QLatin1Char('('));
    nested += QString::fromUtf8("\"unterminated\n/* open");
    nested += QChar(0);
    Fixture f(nested);
    EXPECT_EQ(f.state(1), 1);
}

}  // namespace
