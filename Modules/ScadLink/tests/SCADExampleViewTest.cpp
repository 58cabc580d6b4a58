#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "ScadLink/SCADExampleView.h"

namespace Kavro {
namespace {

// The help columns' code samples do not wrap: in a narrow column each still shows its longest
// line whole (the column scrolls instead) and keeps the height of its lines.
TEST(SCADExampleViewTest, CodeSamplesShowTheirLongestLineWhole) {
    for (auto add_help : {&AddSCADCodeHelp, &AddSCADCustomizerHelp}) {
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        add_help(layout);
        scroll.setWidget(column);
        scroll.resize(220, 500);
        scroll.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));

        const auto views = column->findChildren<SCADExampleView*>();
        ASSERT_FALSE(views.empty());
        for (const SCADExampleView* view : views) {
            const QString code = view->toPlainText();
            EXPECT_EQ(view->height(), view->heightForLines(int(code.count('\n')) + 1));
            // Where the text layout puts the end of each line.
            for (QTextBlock block = view->document()->begin(); block.isValid();
                 block = block.next()) {
                QTextCursor cursor(block);
                cursor.movePosition(QTextCursor::EndOfBlock);
                EXPECT_LE(view->cursorRect(cursor).left(), view->viewport()->width())
                    << block.text().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace Kavro
