/*
 * Tests SCADTextEdits, which describes how one text becomes another as a list of replacements.
 * Each replacement has a from/to span in the old text and the new text for it. Apply plays the
 * list back from last to first. Fixed cases check the result and the number of replacements, and
 * random edits of a 5000-line text check the result and that the spans come in order without
 * overlapping.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include "SCADTextEdits.h"

using namespace Kavro;

namespace {

// `before` with the replacements made, from the last to the first.
QString Apply(QString before, const std::vector<SCADTextEdit>& edits) {
    // from and to index the original text, so applying from the end keeps the earlier spans in
    // place. Going front to back would shift every later span by each earlier change in length.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        before.replace(it->from, it->to - it->from, it->text);
    }
    return before;
}

TEST(SCADTextEditsTest, ReplacementsTurnOneTextIntoTheOtherAndKeepWhatBothHold) {
    struct Case {
        const char* before;
        const char* after;
        size_t edits;
    };
    // In the last case a single replacement must cover the dropped '\r'.
    const Case cases[] = {
        {"", "", 0},
        {"", "cube(1);\n", 1},
        {"cube(1);\n", "", 1},
        {"a;\nb;\nc;\n", "a;\nb;\nc;\n", 0},
        // Lines added above and below: two replacements, the middle untouched.
        {"a;\ncube(5);\nb;\n", "x;\na;\ncube(5);\nb;\ny;\n", 2},
        // On the line itself, only the characters typed around the shape.
        {"  cube(5); x;\n", "cube(5);\n", 2},
        {"a;\r\nb;", "a;\nb;", 1},
    };
    for (const Case& c : cases) {
        const QString before = QString::fromUtf8(c.before);
        const QString after = QString::fromUtf8(c.after);
        const std::vector<SCADTextEdit> edits = SCADTextEdits(before, after);
        EXPECT_EQ(Apply(before, edits), after) << c.before;
        EXPECT_EQ(edits.size(), c.edits) << c.before;
    }
    // "cube(5);" stands in both: no replacement touches it.
    const QString before = "x;\n  cube(5); y;\nz;\n";
    const int at = int(before.indexOf("cube(5);"));
    for (const SCADTextEdit& edit : SCADTextEdits(before, "cube(5);\nz;\nw;\n")) {
        // A replacement may touch the shape only at its edges: it must end at or before `at`, or
        // start at or after at + 8, and 8 is the length of "cube(5);".
        EXPECT_TRUE(edit.to <= at || edit.from >= at + 8) << edit.from << " " << edit.to;
    }
}

TEST(SCADTextEditsTest, RandomEditsOfLongTextsComeOutRight) {
    // The fixed seed gives the same edits on every run, so a failure can be repeated.
    QRandomGenerator random(49);
    QStringList lines;
    for (int i = 0; i < 5000; ++i) {
        lines << QStringLiteral("translate([%1, 0, 0]) cube(%2);").arg(i).arg(i % 7);
    }
    const QString before = lines.join('\n') + '\n';
    for (const int changes : {1, 10, 300, 3000}) {
        QStringList edited = lines;
        for (int i = 0; i < changes; ++i) {
            const int line = int(random.bounded(edited.size()));
            switch (random.bounded(3)) {
                case 0:
                    edited.removeAt(line);
                    break;
                case 1:
                    edited.insert(line, QStringLiteral("sphere(%1);").arg(i));
                    break;
                default:
                    // The insertion point may equal the line length, so 'q' can also go after the
                    // last character.
                    edited[line].insert(int(random.bounded(edited[line].size() + 1)), "q");
                    break;
            }
        }
        const QString after = edited.join('\n') + '\n';
        const std::vector<SCADTextEdit> edits = SCADTextEdits(before, after);
        EXPECT_EQ(Apply(before, edits), after) << changes;
        // Each span must end at or before the next one starts: the list is sorted and disjoint.
        for (size_t i = 1; i < edits.size(); ++i) {
            EXPECT_LE(edits[i - 1].to, edits[i].from) << changes;
        }
    }
    // Nothing in common: one replacement of everything.
    const QString other = QString(before).replace('t', 'T');
    EXPECT_EQ(Apply(before, SCADTextEdits(before, other)), other);
}

}  // namespace
