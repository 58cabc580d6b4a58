/*
 * Tests UpdateCheckManager with a fake checker that always reports 9.9.9 as available.
 * CheckForUpdates runs the installed checker away from the UI thread and posts the result to the
 * context object's thread. With no checker it reports e_not_configured, and a context deleted
 * before delivery gets nothing. A shared alive counter counts the fakes in existence, showing when
 * the manager destroys a replaced or cleared checker, and TearDown clears the checker so each test
 * starts without one.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "Panelkit/UpdateCheckManager.h"
#include "TestSupport/EventPump.h"

namespace Kavro {
namespace {

class FakeChecker final : public UpdateChecker {
public:
    // Each instance adds one to the shared count when built and takes one away when destroyed.
    explicit FakeChecker(std::shared_ptr<std::atomic<int>> alive) : m_alive(std::move(alive)) {
        ++*m_alive;
    }
    ~FakeChecker() override { --*m_alive; }
    UpdateCheckResult check(StringView current) override {
        UpdateCheckResult result;
        result.state = UpdateCheckResult::State::e_update_available;
        result.current_version = current;
        result.latest_version = "9.9.9";
        checked_on_ui = QThread::currentThread() == QCoreApplication::instance()->thread();
        return result;
    }
    // Static because the manager owns the instance; it starts true so that only a real run off the
    // UI thread makes it false.
    static inline std::atomic<bool> checked_on_ui{true};

private:
    std::shared_ptr<std::atomic<int>> m_alive;
};

using Test::PumpUntil;

class UpdateCheckManagerTest : public testing::Test {
protected:
    void TearDown() override { UpdateCheckManager::ClearApplicationUpdateChecker(); }
};

TEST_F(UpdateCheckManagerTest, RunsTheCheckerOffTheUIThreadAndPostsTheResult) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    UpdateCheckManager::SetApplicationUpdateChecker(std::make_unique<FakeChecker>(alive));
    EXPECT_TRUE(UpdateCheckManager::HasApplicationUpdateChecker());
    QObject context;
    bool delivered = false;
    bool delivered_on_ui = false;
    UpdateCheckResult result;
    UpdateCheckManager::CheckForUpdates("0.0.1", &context, [&](const UpdateCheckResult& r) {
        result = r;
        delivered = true;
        delivered_on_ui = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    PumpUntil([&] { return delivered; });
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(delivered_on_ui);
    EXPECT_FALSE(FakeChecker::checked_on_ui);
    EXPECT_EQ(result.state, UpdateCheckResult::State::e_update_available);
    EXPECT_EQ(result.current_version, "0.0.1");

    // Replacing the checker destroys the old one once no check uses it.
    QThreadPool::globalInstance()->waitForDone();
    UpdateCheckManager::SetApplicationUpdateChecker(std::make_unique<FakeChecker>(alive));
    EXPECT_EQ(*alive, 1);
    UpdateCheckManager::ClearApplicationUpdateChecker();
    EXPECT_EQ(*alive, 0);
}

TEST_F(UpdateCheckManagerTest, WithoutCheckerTheResultSaysNotConfigured) {
    QObject context;
    bool delivered = false;
    UpdateCheckResult result;
    UpdateCheckManager::CheckForUpdates("0.0.1", &context, [&](const UpdateCheckResult& r) {
        result = r;
        delivered = true;
    });
    PumpUntil([&] { return delivered; });
    ASSERT_TRUE(delivered);
    EXPECT_EQ(result.state, UpdateCheckResult::State::e_not_configured);
}

TEST_F(UpdateCheckManagerTest, NothingArrivesForAGoneContext) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    UpdateCheckManager::SetApplicationUpdateChecker(std::make_unique<FakeChecker>(alive));
    auto context = std::make_unique<QObject>();
    bool delivered = false;
    UpdateCheckManager::CheckForUpdates("0.0.1", context.get(),
                                        [&](const UpdateCheckResult&) { delivered = true; });
    // Deleting the context before the event loop runs must cancel delivery of the first result.
    context.reset();
    // A second check with a live context shows when the first one's posting has come through.
    QObject later;
    bool second = false;
    UpdateCheckManager::CheckForUpdates("0.0.1", &later,
                                        [&](const UpdateCheckResult&) { second = true; });
    PumpUntil([&] { return second; });
    // After the second result arrives, more pumping, a wait for the pool and further pumping give
    // a stray first result every chance to show up before delivered is checked.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(second);
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace Kavro
