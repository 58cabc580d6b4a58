/*
 * Tests the ThreadFunctions worker pool, BasicThread and ConcurrentOperation counters. Jobs are
 * queued under a name with RequestConcurrentExecution, and WaitForIdle blocks until the pool has
 * run all of them, including jobs queued by other jobs; each pool test calls it before checking
 * results. BasicThread runs a function on its own thread, which stops on its own by polling
 * shouldStop or CurrentShouldStop, and it is joined by stopThread, join or destruction. The pool
 * is also checked at module shutdown and at process exit, the latter by spawning a helper program
 * and reading its output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Plintor/ConcurrentOperation.h"
#include "Plintor/Log.h"
#include "Plintor/ModuleManager.h"
#include "Plintor/Thread.h"
#include "Plintor/ThreadFunctions.h"

// Passed to posix_spawn so the helper gets this process's environment.
extern char** environ;

using namespace Kavro;
using namespace std::chrono_literals;

namespace {

// A gate that jobs wait at until `count` of them have arrived (or a generous deadline passes,
// so a broken pool fails the test instead of hanging it).
class Rendezvous {
public:
    explicit Rendezvous(u32 count) : m_count(count) {}
    // Returns true once count callers have arrived, or false if 20 seconds pass first; each
    // arrival wakes every waiter so all of them recheck the count.
    bool arriveAndWait() {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_cv.notify_all();
        return m_cv.wait_for(lock, 20s, [&] { return m_arrived >= m_count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    u32 m_count;
    // Guarded by m_mutex and never reset, so a Rendezvous serves one round only.
    u32 m_arrived = 0;
};

}  // namespace

TEST(ThreadFunctionsTest, PoolHasAWorkerPerCoreAndAtLeastTwo) {
    EXPECT_GE(ThreadFunctions::WorkerCount(), 2u);
    // hardware_concurrency may report 0, which is why the at-least-two check stands on its own.
    EXPECT_GE(ThreadFunctions::WorkerCount(), std::thread::hardware_concurrency());
}

TEST(ThreadFunctionsTest, JobsRunConcurrentlyOnWorkerThreads) {
    // Every job waits until all have started: only possible when they run at the same time.
    const u32 jobs = ThreadFunctions::WorkerCount();
    // The gate needs all WorkerCount jobs at once, so it opens only if every worker is running one
    // of them; met counts the jobs that got through before the deadline.
    Rendezvous gate(jobs);
    std::atomic<u32> met{0};
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    for (u32 i = 0; i < jobs; ++i) {
        ASSERT_TRUE(ThreadFunctions::RequestConcurrentExecution("3D Print", [&] {
            if (gate.arriveAndWait()) {
                ++met;
            }
            std::lock_guard lock(ids_mutex);
            ids.insert(std::this_thread::get_id());
        }));
    }
    ThreadFunctions::WaitForIdle();
    EXPECT_EQ(met.load(), jobs);
    // Distinct thread ids show each job had its own worker, and none ran on the test thread.
    EXPECT_EQ(ids.size(), jobs);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadFunctionsTest, EveryJobRunsExactlyOnce) {
    constexpr u32 kJobs = 5000;
    std::vector<std::atomic<u32>> runs(kJobs);
    // Submitted from several threads at once.
    std::vector<std::thread> submitters;
    // Four submitters take interleaved indices t, t + 4, t + 8 and so on, so each index from 0 to
    // 4999 is queued exactly once; a count other than 1 means a job was lost or run twice.
    for (u32 t = 0; t < 4; ++t) {
        submitters.emplace_back([&, t] {
            for (u32 i = t; i < kJobs; i += 4) {
                ThreadFunctions::RequestConcurrentExecution("Load Bed", [&runs, i] { ++runs[i]; });
            }
        });
    }
    for (auto& s : submitters) {
        s.join();
    }
    // Called only after all submitters have joined, so every job is already queued.
    ThreadFunctions::WaitForIdle();
    for (u32 i = 0; i < kJobs; ++i) {
        ASSERT_EQ(runs[i].load(), 1u) << "job " << i;
    }
}

TEST(ThreadFunctionsTest, JobsSeeTheirNameAndKnowTheyAreOnThePool) {
    String seen_name;
    bool on_worker = false;
    ThreadFunctions::RequestConcurrentExecution("3D Print Calibration", [&] {
        // On a worker, CurrentJobName gives the name the job was queued under; off the pool it is
        // empty and IsWorkerThread is false.
        seen_name = ThreadFunctions::CurrentJobName();
        on_worker = ThreadFunctions::IsWorkerThread();
    });
    ThreadFunctions::WaitForIdle();
    EXPECT_EQ(seen_name, StringView("3D Print Calibration"));
    EXPECT_TRUE(on_worker);
    EXPECT_FALSE(ThreadFunctions::IsWorkerThread());
    EXPECT_TRUE(ThreadFunctions::CurrentJobName().empty());
}

TEST(ThreadFunctionsTest, ThrowingJobDoesNotStopThePool) {
    std::atomic<u32> after{0};
    // Twice as many throwing jobs as workers; all 100 jobs queued after them must still run.
    for (u32 i = 0; i < ThreadFunctions::WorkerCount() * 2; ++i) {
        ThreadFunctions::RequestConcurrentExecution("Thrower",
                                                    [] { throw std::runtime_error("boom"); });
    }
    for (u32 i = 0; i < 100; ++i) {
        ThreadFunctions::RequestConcurrentExecution("After", [&] { ++after; });
    }
    ThreadFunctions::WaitForIdle();
    EXPECT_EQ(after.load(), 100u);
}

TEST(ThreadFunctionsTest, JobsMayQueueMoreJobs) {
    std::atomic<u32> leaves{0};
    for (u32 i = 0; i < 10; ++i) {
        // WaitForIdle must also cover the 100 children that the parents queue while running.
        ThreadFunctions::RequestConcurrentExecution("Parent", [&] {
            for (u32 j = 0; j < 10; ++j) {
                ThreadFunctions::RequestConcurrentExecution("Child", [&] { ++leaves; });
            }
        });
    }
    ThreadFunctions::WaitForIdle();
    EXPECT_EQ(leaves.load(), 100u);
}

TEST(ThreadFunctionsTest, CapturesAreReleasedAfterTheJob) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> weak = token;
    // Once token is reset, the job's copy holds the last strong reference, so weak expiring shows
    // the pool destroyed the job after running it.
    ThreadFunctions::RequestConcurrentExecution("Capture", [token] {});
    token.reset();
    ThreadFunctions::WaitForIdle();
    EXPECT_TRUE(weak.expired());
}

TEST(ThreadTest, StopsCooperativelyAndJoins) {
    std::atomic<u32> loops{0};
    std::atomic<bool> saw_stop{false};
    // Created with false, this thread waits for start(); the "Plain" thread below is created with
    // true and starts running without a start() call.
    BasicThread thread("SCAD Rebuild", false, [&](Thread& self) {
        while (!self.shouldStop()) {
            ++loops;
            std::this_thread::sleep_for(1ms);
        }
        saw_stop = true;
    });
    EXPECT_FALSE(thread.isRunning());
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());  // already running
    while (loops.load() < 3) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(thread.isRunning());
    // stopThread sets the stop flag and joins, so the loop has already set saw_stop when it
    // returns.
    thread.stopThread();
    EXPECT_TRUE(saw_stop.load());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.name(), StringView("SCAD Rebuild"));
}

TEST(ThreadTest, PlainFunctionPollsTheCurrentThread) {
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    Thread* inside = nullptr;
    {
        // This function takes no Thread&, so it reaches its own thread through Thread::Current and
        // CurrentShouldStop.
        BasicThread thread("Plain", true, [&] {
            inside = Thread::Current();
            started = true;
            while (!Thread::CurrentShouldStop()) {
                std::this_thread::sleep_for(1ms);
            }
            stopped = true;
        });
        while (!started.load()) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(inside, &thread);
    }  // the destructor stops and joins
    EXPECT_TRUE(stopped.load());
    // Outside any BasicThread, Current is null and CurrentShouldStop is false.
    EXPECT_EQ(Thread::Current(), nullptr);
    EXPECT_FALSE(Thread::CurrentShouldStop());
}

TEST(ThreadTest, FinishedThreadCanRunAgain) {
    std::atomic<u32> runs{0};
    BasicThread thread("Again", false, [&] { ++runs; });
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    // A thread that has been joined can start again, running its function once per start.
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_EQ(runs.load(), 2u);
}

TEST(ThreadTest, StopFromInsideRunDoesNotDeadlock) {
    std::atomic<bool> done{false};
    BasicThread thread("Self stop", false, [&](Thread& self) {
        // stopThread called from the thread itself must only set the flag and not wait to join
        // itself; shouldStop then reads true.
        self.stopThread();
        EXPECT_TRUE(self.shouldStop());
        done = true;
    });
    thread.start();
    thread.join();
    EXPECT_TRUE(done.load());
}

TEST(ConcurrentOperationTest, CountsFromManyThreads) {
    // Starting at 1 keeps the interleaved increments and decrements above zero; the final
    // decrement returns the new value, 0.
    std::atomic<u32> shared{1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ConcurrentOperation::increment(shared);
                ConcurrentOperation::decrement(shared);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(shared.load(), 1u);
    EXPECT_EQ(ConcurrentOperation::decrement(shared), 0u);  // the last holder sees 0
}

TEST(ConcurrentOperationTest, DecrementNeverWrapsBelowZero) {
    std::atomic<u32> counter{0};
    // Decrementing at 0 returns 0 and leaves the counter at 0 instead of wrapping to 4294967295.
    EXPECT_EQ(ConcurrentOperation::decrement(counter), 0u);
    EXPECT_EQ(counter.load(), 0u);
    EXPECT_EQ(ConcurrentOperation::increment(counter), 1u);
}

TEST(ConcurrentOperationTest, WaitUntilZeroReturnsWhenTheLastJobEnds) {
    ConcurrentOperation pending;
    std::atomic<u32> finished{0};
    for (int i = 0; i < 20; ++i) {
        // Each increment happens before its job is queued, so no job's decrement can come before
        // its own increment.
        pending.increment();
        ThreadFunctions::RequestConcurrentExecution("Pending", [&] {
            std::this_thread::sleep_for(1ms);
            ++finished;
            pending.decrement();
        });
    }
    pending.waitUntilZero();
    EXPECT_EQ(finished.load(), 20u);
    EXPECT_EQ(pending.count(), 0u);
    // Lets the jobs return fully after their decrement, so none is still running when pending and
    // finished go out of scope.
    ThreadFunctions::WaitForIdle();
}

TEST(ThreadFunctionsTest, ModuleShutdownWaitsForPoolJobs) {
    // Unloading module files while their code runs on the pool would crash.
    ModuleManager manager;
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    ThreadFunctions::RequestConcurrentExecution("Long job", [&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    // Waits until the job is running, so shutdown faces a job in progress rather than one still
    // queued.
    while (!started.load()) {
        std::this_thread::yield();
    }
    // Called with an empty LogPtr; finished being true afterwards shows shutdown waited for the 50
    // ms job.
    manager.shutdown(LogPtr());
    EXPECT_TRUE(finished.load());
}

TEST(ThreadFunctionsTest, QueuedJobsRunBeforeTheProcessExits) {
    // A process that queues jobs and returns from main at once: the pool drains and joins.
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, which gets the write end only through the
    // dup2 onto its standard output.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {KAVRO_LOCK_HELPER, "pool", "300", nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, KAVRO_LOCK_HELPER, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string output;
    char buffer[256];
    // Reads until end of file or an error.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) > 0;) {
        output.append(buffer, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The helper, run with "pool" and "300", must exit with status 0 after writing exactly 300
    // dots.
    EXPECT_EQ(output, std::string(300, '.'));
}
