/*
 * Tests LogManager, which hands out LogPtr handles that share one sink per name, and how those
 * sinks forward messages and progress to InfoPipe receivers. CountingReceiver keeps counts and
 * flags any overlapping call or any call after removal. The threaded tests use these flags to
 * check that delivery to one receiver is serialized and that removal takes effect at once. Other
 * tests cover receiver bookkeeping, replay of a bounded message history, cancellation shared
 * across handles, and receivers that re-enter the log, form cycles or throw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Plintor/LogManager.h"

using namespace Kavro;

namespace {

// A receiver that checks it is never entered twice at once and never called after removal.
class CountingReceiver : public InfoPipe {
public:
    void addMessage(u32, const LogMessage& message) override {
        enter();
        ++messages;
        if (message.level >= LogLevel::Error) {
            ++errors;
        }
        leave();
    }
    void setProgress(u32, double value) override {
        enter();
        last_progress = value;
        ++progress_updates;
        leave();
    }
    // inside.exchange(true) returns the previous flag, so a second caller arriving before leave
    // sets overlapped. Both flags are only ever set, never cleared, so a single incident stays
    // recorded for the final check.
    void enter() {
        if (inside.exchange(true)) {
            overlapped = true;
        }
        if (removed.load()) {
            called_after_removal = true;
        }
    }
    void leave() { inside = false; }

    std::atomic<u32> messages{0};
    std::atomic<u32> errors{0};
    std::atomic<u32> progress_updates{0};
    // -1 marks that no progress has arrived yet.
    std::atomic<double> last_progress{-1.0};
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> removed{false};
    std::atomic<bool> called_after_removal{false};
};

}  // namespace

// findLog and getLogSink only look a name up, while getLog creates the sink on first use, so two
// distinct names make two logs.
TEST(LogManagerTest, OneSinkPerName) {
    LogManager manager;
    EXPECT_FALSE(manager.findLog("Printer").hasSink());
    EXPECT_EQ(manager.getLogSink("Printer"), nullptr);
    LogPtr a = manager.getLog("Printer");
    LogPtr b = manager.getLog("Printer");
    LogPtr other = manager.getLog("Scene");
    ASSERT_TRUE(a.hasSink());
    EXPECT_EQ(a.sink(), b.sink());
    EXPECT_NE(a.sink(), other.sink());
    EXPECT_EQ(manager.findLog("Printer").sink(), a.sink());
    EXPECT_EQ(manager.getLogSink("Printer")->name(), StringView("Printer"));
    EXPECT_EQ(manager.logNames().size(), 2u);
}

TEST(LogManagerTest, ForwardsMessagesAndProgressToReceivers) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    CountingReceiver first;
    CountingReceiver second;
    ASSERT_TRUE(LogManager::AddReceiver(log, &first));
    // Adding the same receiver twice succeeds but stores it once, which the count of 2 together
    // with second confirms.
    ASSERT_TRUE(LogManager::AddReceiver(log, &first));  // twice: still one delivery
    manager.getLogSink("Printer")->addReceiver(&second);
    EXPECT_EQ(manager.getLogSink("Printer")->receiverCount(), 2u);

    log.addMessage("Slicing", LogLevel::Progress);
    log.addMessage(StringView("Failed"), LogLevel::Error);
    log.setProgress(0.25);
    EXPECT_EQ(first.messages.load(), 2u);
    EXPECT_EQ(second.messages.load(), 2u);
    EXPECT_EQ(first.errors.load(), 1u);
    EXPECT_DOUBLE_EQ(first.last_progress.load(), 0.25);
    EXPECT_DOUBLE_EQ(log.progress(), 0.25);

    ASSERT_TRUE(LogManager::RemoveReceiver(log, &first));
    log.addMessage("After", LogLevel::Info);
    // After removal first stays at 2 while second reaches 3.
    EXPECT_EQ(first.messages.load(), 2u);
    EXPECT_EQ(second.messages.load(), 3u);
}

// Receivers attach only to sinks held by a LogManager: a handle from LogCollector::Create and an
// empty LogPtr both refuse them.
TEST(LogManagerTest, ReceiversOnlyWorkOnNamedLogs) {
    auto [log, collector] = LogCollector::Create();
    CountingReceiver receiver;
    EXPECT_FALSE(LogManager::AddReceiver(log, &receiver));
    EXPECT_FALSE(LogManager::AddReceiver(LogPtr(), &receiver));
    EXPECT_FALSE(log.addReceiver(&receiver, false));
    EXPECT_FALSE(LogPtr().addReceiver(&receiver, false));
}

TEST(LogManagerTest, HandlesAttachReceiversThroughTheSinkInterface) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    CountingReceiver bar;
    ASSERT_TRUE(log.addReceiver(&bar, false));
    EXPECT_FALSE(log.addReceiver(nullptr, false));
    manager.getLog("Printer").addMessage("Slicing", LogLevel::Progress);
    EXPECT_EQ(bar.messages.load(), 1u);
    EXPECT_TRUE(log.removeReceiver(&bar));
    EXPECT_FALSE(log.removeReceiver(&bar));
    log.addMessage("Done", LogLevel::Info);
    EXPECT_EQ(bar.messages.load(), 1u);
}

TEST(LogManagerTest, KeepsRecentMessagesAndReplaysThem) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    // With kKeptMessages + 10 messages, the oldest ten (0 to 9) drop out, so the history starts at
    // 10.
    for (u32 i = 0; i < NamedLog::kKeptMessages + 10; ++i) {
        log.addMessage(String::Number(int(i)), LogLevel::Info);
    }
    log.setProgress(std::nan(""));
    auto sink = manager.getLogSink("Printer");
    const auto recent = sink->recentMessages();
    ASSERT_EQ(recent.size(), NamedLog::kKeptMessages);
    EXPECT_EQ(recent.front().message, StringView("10"));
    EXPECT_EQ(recent.back().message, String::Number(int(NamedLog::kKeptMessages + 9)));

    CountingReceiver late;
    // Passing true replays the kept history and the latest progress, here NaN; passing false
    // delivers nothing until new messages arrive.
    sink->addReceiver(&late, true);
    EXPECT_EQ(late.messages.load(), NamedLog::kKeptMessages);
    EXPECT_TRUE(std::isnan(late.last_progress.load()));
    CountingReceiver quiet;
    sink->addReceiver(&quiet, false);
    EXPECT_EQ(quiet.messages.load(), 0u);
}

// Cancellation is a flag on the shared sink, so a request made through one handle shows through
// another until resetCancel clears it.
TEST(LogManagerTest, CancelReachesEveryHandle) {
    LogManager manager;
    LogPtr job = manager.getLog("Printer");
    LogPtr panel = manager.getLog("Printer");
    EXPECT_FALSE(job.isCancelled());
    panel.requestCancel();
    EXPECT_TRUE(job.isCancelled());
    manager.getLogSink("Printer")->resetCancel();
    EXPECT_FALSE(job.isCancelled());
}

// Eight threads each send 2000 messages and 2000 progress updates. All 16000 of each must arrive,
// with no call entering the receiver while another is inside it.
TEST(LogManagerTest, MessagesFromManyThreadsReachReceiversOneAtATime) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    CountingReceiver receiver;
    LogManager::AddReceiver(log, &receiver);
    constexpr u32 kThreads = 8;
    constexpr u32 kPerThread = 2000;
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([log, t] {
            for (u32 i = 0; i < kPerThread; ++i) {
                log.addMessage("step", LogLevel::Progress);
                log.setProgress(double(i) / kPerThread);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(receiver.messages.load(), kThreads * kPerThread);
    EXPECT_EQ(receiver.progress_updates.load(), kThreads * kPerThread);
    EXPECT_FALSE(receiver.overlapped.load());
}

// Repeated over 50 rounds to catch races: once RemoveReceiver returns, writers on other threads
// must no longer reach the receiver. Each round's receiver is destroyed only after its writers
// join.
TEST(LogManagerTest, RemovedReceiverIsNeverCalledAgainWhileOthersWrite) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    for (int round = 0; round < 50; ++round) {
        auto receiver = std::make_unique<CountingReceiver>();
        LogManager::AddReceiver(log, receiver.get());
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&] {
                while (!stop.load()) {
                    log.addMessage("busy", LogLevel::Info);
                }
            });
        }
        // Waits until delivery is under way so that the removal overlaps with live writers.
        while (receiver->messages.load() < 10) {
            std::this_thread::yield();
        }
        LogManager::RemoveReceiver(log, receiver.get());
        receiver->removed = true;
        // Writers keep going for a moment after the removal.
        const u32 at_removal = receiver->messages.load();
        for (int i = 0; i < 1000; ++i) {
            log.addMessage("more", LogLevel::Info);
        }
        stop = true;
        for (auto& w : writers) {
            w.join();
        }
        EXPECT_FALSE(receiver->called_after_removal.load());
        EXPECT_EQ(receiver->messages.load(), at_removal);
    }
}

// The receiver removes itself and writes to the same log from inside its own callback. This must
// not deadlock, and its echo reaches witness but not the receiver itself.
TEST(LogManagerTest, ReceiverMayDetachItselfAndWriteWhileCalled) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    struct SelfRemoving : InfoPipe {
        LogPtr log;
        u32 calls = 0;
        void addMessage(u32, const LogMessage& m) override {
            ++calls;
            LogManager::RemoveReceiver(log, this);
            log.addMessage("echo of " + m.message, LogLevel::Info);
        }
    } receiver;
    receiver.log = log;
    CountingReceiver witness;
    LogManager::AddReceiver(log, &receiver);
    LogManager::AddReceiver(log, &witness);
    log.addMessage("first", LogLevel::Info);
    log.addMessage("second", LogLevel::Info);
    EXPECT_EQ(receiver.calls, 1u);
    EXPECT_EQ(witness.messages.load(), 3u);  // first, its echo, second
}

// A and B forward to each other, so one message could bounce between them forever. Witness must
// see between 1 and 16 deliveries, so the cycle is cut somewhere, while progress still crosses
// over to B.
TEST(LogManagerTest, LogsThatReceiveEachOtherDoNotRecurseWithoutEnd) {
    LogManager manager;
    LogPtr a = manager.getLog("A");
    LogPtr b = manager.getLog("B");
    ASSERT_TRUE(a.addReceiver(b.sink().get(), false));
    ASSERT_TRUE(b.addReceiver(a.sink().get(), false));
    CountingReceiver witness;
    a.addReceiver(&witness, false);
    a.addMessage("ping", LogLevel::Info);
    a.setProgress(0.5);
    EXPECT_GE(witness.messages.load(), 1u);
    EXPECT_LE(witness.messages.load(), 16u);
    EXPECT_DOUBLE_EQ(b.progress(), 0.5);
    // Cancelling stays with the log it was asked of.
    b.requestCancel();
    EXPECT_TRUE(b.isCancelled());
    EXPECT_FALSE(a.isCancelled());
    a.removeReceiver(b.sink().get());
    b.removeReceiver(a.sink().get());
}

// Each time, the receiver's exception reaches the caller of addMessage, and afterwards the log
// must stay usable from this thread and from another.
TEST(LogManagerTest, ThrowingReceiverDoesNotWedgeTheLog) {
    LogManager manager;
    LogPtr log = manager.getLog("Printer");
    struct Thrower : InfoPipe {
        void addMessage(u32, const LogMessage&) override { throw std::runtime_error("no"); }
    } thrower;
    log.addReceiver(&thrower, false);
    for (u32 i = 0; i < 20; ++i) {
        EXPECT_THROW(log.addMessage("x", LogLevel::Info), std::runtime_error);
    }
    log.removeReceiver(&thrower);
    CountingReceiver after;
    log.addReceiver(&after, false);
    log.addMessage("y", LogLevel::Info);
    EXPECT_EQ(after.messages.load(), 1u);
    std::thread other([&] { log.addMessage("z", LogLevel::Info); });  // the mutex was released
    other.join();
    EXPECT_EQ(after.messages.load(), 2u);
}
