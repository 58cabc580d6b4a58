/*
 * Tests the QTTools helpers: posting to an object's thread, running on the UI thread, picking a
 * widget's screen, scaling fonts, placing dialogs and the shared log. PostToThread always queues,
 * even when called from the target thread, and drops work whose context is gone or null.
 * RunOnUIThread runs inline on the UI thread and queues from any other thread. The tests run
 * queued work with PumpUntil or processEvents before checking its effects.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "Panelkit/QTTools.h"
#include "TestSupport/EventPump.h"

namespace Kavro {
namespace {

using Test::PumpUntil;

TEST(QTToolsTest, PostToThreadNeverRunsAtOnce) {
    QObject context;
    int runs = 0;
    QTTools::PostToThread(&context, [&] { ++runs; });
    EXPECT_EQ(runs, 0) << "posting from the target thread still queues";
    PumpUntil([&] { return runs == 1; });
    EXPECT_EQ(runs, 1);
}

TEST(QTToolsTest, PostToThreadFromAWorkerRunsOnTheContextThread) {
    QObject context;
    std::atomic<bool> ran{false};
    QThread* ran_on = nullptr;
    std::thread worker([&] {
        // Posted from the worker, the work still runs on the thread that owns context, here the
        // test's main thread, after the worker has ended.
        QTTools::PostToThread(&context, [&] {
            ran_on = QThread::currentThread();
            ran = true;
        });
    });
    worker.join();
    PumpUntil([&] { return ran.load(); });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran_on, context.thread());
}

TEST(QTToolsTest, PostToThreadDropsWorkForAGoneContext) {
    int runs = 0;
    auto context = std::make_unique<QObject>();
    // Work posted to a context deleted before the loop runs, and work posted with a null context,
    // must both be dropped.
    QTTools::PostToThread(context.get(), [&] { ++runs; });
    context.reset();
    QTTools::PostToThread(nullptr, [&] { ++runs; });
    // Twenty passes give any queued event a chance to run before the test asserts that none did.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(runs, 0);
}

TEST(QTToolsTest, RunOnUIThreadRunsAtOnceOnlyThere) {
    int runs = 0;
    QTTools::RunOnUIThread([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(QTTools::IsUIThread());
    // worker_was_ui starts true so only a real false from the worker passes; from_worker stays 0
    // until the queued call runs, then becomes 1 on the UI thread or 2 elsewhere.
    std::atomic<bool> worker_was_ui{true};
    std::atomic<int> from_worker{0};
    std::thread worker([&] {
        worker_was_ui = QTTools::IsUIThread();
        QTTools::RunOnUIThread([&] { from_worker = QTTools::IsUIThread() ? 1 : 2; });
    });
    worker.join();
    EXPECT_FALSE(worker_was_ui);
    PumpUntil([&] { return from_worker.load() != 0; });
    EXPECT_EQ(from_worker, 1);
}

TEST(QTToolsTest, ScreenForWidgetFallsBackToThePrimaryScreen) {
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    // Both null and a widget that was never shown fall back to the primary screen.
    EXPECT_EQ(QTTools::ScreenForWidget(nullptr), QGuiApplication::primaryScreen());
    QWidget widget;
    EXPECT_EQ(QTTools::ScreenForWidget(&widget), QGuiApplication::primaryScreen());
}

TEST(QTToolsTest, MultiplyFontSize) {
    struct Case {
        double points;
        int pixels;
        double factor;
        double expected_points;
        int expected_pixels;
    };
    // 10 pt times 1.5 gives 15 pt, and times 0.01 is raised to 1 pt; factors 0 and -2 leave the
    // size unchanged. 20 px times 0.5 gives 10 px, and 3 px times 0.1 is raised to 1 px.
    const Case cases[] = {
        {10.0, -1, 1.5, 15.0, -1},  {10.0, -1, 0.01, 1.0, -1}, {10.0, -1, 0.0, 10.0, -1},
        {10.0, -1, -2.0, 10.0, -1}, {-1, 20, 0.5, -1, 10},     {-1, 3, 0.1, -1, 1},
    };
    for (const Case& c : cases) {
        QFont font;
        // A row sets either a point size or a pixel size, with -1 in the other field, and the
        // check reads back the same kind of size.
        if (c.points > 0) {
            font.setPointSizeF(c.points);
        } else {
            font.setPixelSize(c.pixels);
        }
        QTTools::MultiplyFontSize(font, c.factor);
        if (c.expected_points > 0) {
            EXPECT_DOUBLE_EQ(font.pointSizeF(), c.expected_points) << c.factor;
        } else {
            EXPECT_EQ(font.pixelSize(), c.expected_pixels) << c.factor;
        }
    }
}

TEST(QTToolsTest, ShowAndHideDialogKeepItOnScreen) {
    QWidget origin;
    origin.resize(300, 200);
    origin.show();
    QWidget dialog;
    // Far larger than any screen, so ShowDialog has to shrink it into the available area of the
    // owner's screen.
    dialog.resize(5000, 5000);
    PopupInfo info(&origin);
    QTTools::ShowDialog(&dialog, info);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isWindow());
    const QRect area = QTTools::ScreenForWidget(&origin)->availableGeometry();
    // Clamped to the screen (the platform may add its frame around the client area).
    EXPECT_LE(dialog.width(), area.width());
    EXPECT_LE(dialog.height(), area.height());
    EXPECT_TRUE(area.contains(dialog.geometry().topLeft()));
    QTTools::HideDialog(&dialog);
    EXPECT_FALSE(dialog.isVisible());
    QTTools::ShowDialog(nullptr, info);  // harmless
}

// A dialog keeps the size its code gave it (only a dialog without one gets its preferred size)
// and pops up beside its owner when there is room on the owner's screen: right, else left,
// else over it; always fully on the screen.
TEST(QTToolsTest, ShowDialogKeepsGivenSizesBesideTheOwner) {
    // The owner near the left edge leaves room on the right; near the right edge it leaves room
    // only on the left; at almost the full width there is room on neither side, so the dialog is
    // centred over it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        int owner_left;  // from the area's left
        int owner_width;
        const char* side;
    } cases[] = {
        {10, 300, "right"}, {area.width() - 310, 300, "left"}, {20, area.width() - 40, "over"}};
    for (const auto& c : cases) {
        QWidget owner;
        owner.setGeometry(area.left() + c.owner_left, area.top() + 20, c.owner_width, 300);
        owner.show();
        QWidget dialog(&owner, Qt::Dialog);
        auto* layout = new QVBoxLayout(&dialog);
        // The label is only layout content; the explicit 360x280 resize is the given size that
        // must survive showing.
        layout->addWidget(new QLabel("Print Time & Filament Breakdown"));
        dialog.resize(360, 280);
        PopupInfo from(&owner);
        from.place_beside_origin = true;
        QTTools::ShowDialog(&dialog, from);

        EXPECT_EQ(dialog.size(), QSize(360, 280)) << c.side;
        // Frame geometry includes the window frame, so containment is checked on the whole window
        // the user sees.
        const QRect shown = dialog.frameGeometry();
        EXPECT_TRUE(area.contains(shown)) << c.side;
        const QRect beside = owner.frameGeometry();
        if (StringView(c.side) == "over") {
            EXPECT_EQ(shown.center(), beside.center());
            continue;
        }
        // Placement beside the owner aligns the frame tops, and the two frames do not overlap
        // horizontally.
        EXPECT_EQ(shown.top(), beside.top()) << c.side;
        if (StringView(c.side) == "right") {
            EXPECT_GT(shown.left(), beside.right());
        } else {
            EXPECT_LT(shown.right(), beside.left());
        }
    }

    // Never resized: its preferred size; a layout's minimum always wins over a given size.
    QWidget owner;
    owner.show();
    QWidget fresh;
    auto* layout = new QVBoxLayout(&fresh);
    // Sixty W characters make the label wide, so the layout decides the preferred size.
    auto* wide = new QLabel(QString(60, QLatin1Char('W')));
    layout->addWidget(wide);
    QTTools::ShowDialog(&fresh, PopupInfo(&owner));
    EXPECT_EQ(fresh.size(), fresh.sizeHint());
    QWidget narrow;
    (new QVBoxLayout(&narrow))->addWidget(new QLabel(QString(60, QLatin1Char('W'))));
    // 50x50 is below the layout's minimum, so the minimum is expected to win over the given size.
    narrow.resize(50, 50);
    QTTools::ShowDialog(&narrow, PopupInfo(&owner));
    EXPECT_GE(narrow.width(), narrow.minimumSizeHint().width());
}

TEST(QTToolsTest, LogIsEmptyUntilSet) {
    // The log starts without a sink; resetting it with an empty LogPtr at the end returns it to
    // that state for later tests.
    EXPECT_FALSE(QTTools::log().hasSink());
    auto [log, sink] = LogCollector::Create();
    QTTools::SetLog(log);
    QTTools::log().addMessage("Resolving x", LogLevel::Nothing);
    EXPECT_TRUE(sink->contains("Resolving x"));
    QTTools::SetLog(LogPtr());
}

}  // namespace
}  // namespace Kavro
