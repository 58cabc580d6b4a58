/*
 * Checks that a QTResourceListener calls its function at once when added and for changes made on
 * its own thread, queues changes made on other threads to its event loop, and leaves the resource
 * when its parent deletes it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "Panelkit/QTResourceListener.h"

namespace Kavro {
namespace {

TEST(QTResourceListenerTest, RunsOnItsThreadAndGoesWithItsParent) {
    Resource<int> value(0);
    auto parent = std::make_unique<QObject>();
    int calls = 0;
    QThread* ran_on = nullptr;
    auto* listener = new QTResourceListener(parent.get(), [&] {
        ++calls;
        ran_on = QThread::currentThread();
    });
    value.addListener(listener, true);
    EXPECT_EQ(calls, 1) << "called once at once";
    value.set(1);
    EXPECT_EQ(calls, 2) << "a change on its own thread runs at once";

    std::thread worker([&] { value.set(2); });
    worker.join();
    EXPECT_EQ(calls, 2) << "a change on a worker is posted";
    // Runs the event loop in 5 ms slices, at most 50 times, until the posted call arrives.
    for (int i = 0; i < 50 && calls < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());

    parent.reset();  // deletes the listener, which leaves the resource
    value.set(3);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(value.listenerCount(), 0u);
}

}  // namespace
}  // namespace Kavro
