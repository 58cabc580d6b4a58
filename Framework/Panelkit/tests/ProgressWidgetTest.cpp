/*
 * Tests the progress widgets. For QCustomProgressBar it covers percent, indeterminate and
 * orientation state. For ProgressWidget it covers messages and progress from a named log written
 * by several threads, including while the widget is being deleted. It also checks that the message
 * label stays one line high and elides long text, with the full text in its tooltip.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Panelkit/QCustomProgressBar.h"
#include "Plintor/LogManager.h"

namespace Kavro {
namespace {

TEST(ProgressWidgetTest, PercentAndIndeterminateState) {
    QCustomProgressBar bar;
    bar.setPercent(0.0);
    EXPECT_FALSE(bar.isIndeterminate());
    // NaN switches the bar to the indeterminate state; a real value, even 0, switches it back.
    bar.setPercent(std::nan(""));
    EXPECT_TRUE(bar.isIndeterminate());
    bar.setPercent(0.25);
    EXPECT_FALSE(bar.isIndeterminate());
    EXPECT_DOUBLE_EQ(bar.percent(), 0.25);
    bar.setPercent(7.0);
    // A value above 1, such as 7.0, is clamped to 1.
    EXPECT_DOUBLE_EQ(bar.percent(), 1.0);
    bar.setToIndeterminateState(true);
    EXPECT_TRUE(bar.isIndeterminate());
    bar.setToIndeterminateState(false);
    EXPECT_FALSE(bar.isIndeterminate());
    bar.setMessage(TR("Ready. Select models and click Generate."));
    EXPECT_EQ(bar.message(), "Ready. Select models and click Generate.");
    bar.setHorizontal(false);
    EXPECT_FALSE(bar.isHorizontal());
    bar.setHorizontalAnimated(true, 250);
    // The animated setter reports the new orientation at once.
    EXPECT_TRUE(bar.isHorizontal());
}

TEST(ProgressWidgetTest, FourThreadsFeedANamedLog) {
    LogManager logs;
    const LogPtr printer = logs.getLog("Printer");
    ProgressWidget bar;
    bar.setShowLogMessage(true);
    ASSERT_TRUE(bar.attachToLog(printer));
    // Attaching registers exactly one receiver on the log's sink. An empty LogPtr is refused, and
    // attaching again to the same log succeeds.
    EXPECT_EQ(logs.getLogSink("Printer")->receiverCount(), 1u);
    EXPECT_FALSE(bar.attachToLog(LogPtr())) << "not a named log";
    ASSERT_TRUE(bar.attachToLog(printer));

    std::vector<std::thread> threads;
    // Four writers each send 300 message-and-progress pairs from their own thread, and thread 0
    // ends with a different message.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([printer, t] {
            for (int i = 0; i < 300; ++i) {
                printer.addMessage(StringView("Slicing Model..."), LogLevel::Info);
                printer.setProgress(0.5);
            }
            if (t == 0) {
                printer.addMessage(StringView("Generating Paths"), LogLevel::Info);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Deliveries from the writers are posted to this thread, so events are processed before
    // checking. Either message may come last because the threads interleave.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(bar.message() == "Generating Paths" || bar.message() == "Slicing Model...");
    // Every progress value sent is 0.5, so the final percent is 0.5 whatever the order.
    EXPECT_DOUBLE_EQ(bar.percent(), 0.5);

    // Detaching removes the receiver, and a later message no longer reaches the widget.
    bar.detachFromLog();
    EXPECT_EQ(logs.getLogSink("Printer")->receiverCount(), 0u);
    printer.addMessage(StringView("after"), LogLevel::Info);
    QApplication::processEvents();
    EXPECT_NE(bar.message(), "after");
}

TEST(ProgressWidgetTest, DestroyedWhileAThreadLogs) {
    LogManager logs;
    const LogPtr printer = logs.getLog("Printer");
    auto* bar = new ProgressWidget;
    bar->setShowLogMessage(true);
    ASSERT_TRUE(bar->attachToLog(printer));
    // direct writes to the widget's own log handle, a second path besides the named log.
    const LogPtr direct = bar->log();  // a handle that outlives the widget
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread writer([&] {
        while (!stop.load()) {
            printer.addMessage(StringView("Slicing Model..."), LogLevel::Info);
            direct.addMessage(StringView("direct"), LogLevel::Info);
            direct.setProgress(0.3);
            sent.fetch_add(1);
        }
    });
    // Waits for at least 50 rounds, so deliveries are still pending when the widget is deleted.
    while (sent.load() < 50) {
        std::this_thread::yield();
    }
    QApplication::processEvents();
    delete bar;  // the receiver leaves the log; posted deliveries are dropped
    EXPECT_EQ(logs.getLogSink("Printer")->receiverCount(), 0u);
    const int at_delete = sent.load();
    // Keeps writing for 50 more rounds after the delete, then drains the queue. The test has no
    // expectations after this point, so finishing these steps is the check.
    while (sent.load() < at_delete + 50) {
        std::this_thread::yield();
    }
    stop.store(true);
    writer.join();
    QApplication::processEvents();
    QApplication::processEvents();
}

}  // namespace
}  // namespace Kavro

namespace Kavro {
namespace {

// The message is one line high whatever it says, and a message that fits is shown whole beside
// the bar; a longer one is cut with an ellipsis, the whole text in its tooltip.
TEST(ProgressWidgetTest, MessageKeepsToOneLine) {
    // The form needs at least 100 pixels and expands, so a message that grew taller would take
    // height from it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QWidget(&window);
    form->setMinimumHeight(100);
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(form, 1);
    auto* progress = new ProgressWidget(&window);
    progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(progress);
    window.resize(420, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QLabel* label = progress->findChild<QLabel*>("progress_message");
    ASSERT_NE(label, nullptr);

    const QString fits = "Generated. Click Save to export.";
    progress->setMessage(TranslatedString::DirectString(fits.toStdString()));
    QApplication::processEvents();
    // The height with a short message is the reference for one line.
    const int one_line = progress->height();
    // Eliding to the label's width returns the text unchanged exactly when it fits.
    EXPECT_EQ(label->fontMetrics().elidedText(fits, Qt::ElideRight, label->contentsRect().width()),
              fits)
        << "shown whole";
    // One line of text, with half a line of slack.
    EXPECT_LE(label->height(), label->fontMetrics().lineSpacing() * 3 / 2);

    // Sixty extra words plus a newline make a text far wider than the 420-pixel window, spread
    // over two lines.
    QString long_text = "CuraEngine does not use:";
    for (int i = 0; i < 60; ++i) {
        long_text += QStringLiteral(" setting_%1").arg(i);
    }
    long_text += "\nand a second line";
    progress->setMessage(TranslatedString::DirectString(long_text.toStdString()));
    QApplication::processEvents();
    EXPECT_EQ(progress->height(), one_line) << "the form keeps its height";
    EXPECT_GE(form->height(), 100);
    EXPECT_LE(label->height(), label->fontMetrics().lineSpacing() * 3 / 2);
    EXPECT_LE(progress->width(), 420);
    // message() keeps the full text; only the label's display is shortened.
    EXPECT_EQ(progress->message(), long_text);
    EXPECT_EQ(label->toolTip(), long_text);
}

}  // namespace
}  // namespace Kavro
