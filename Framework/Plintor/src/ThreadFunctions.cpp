/*
 * Runs named jobs on one process-wide worker pool, created at first use with one thread per
 * hardware thread and never fewer than two. Submissions enter a FIFO deque under m_mutex and wake
 * one worker through m_wake. Workers signal m_idle when the queue is empty and no job is running,
 * which is what WaitForIdle waits for. Destroying the pool at program exit sets the shutdown flag,
 * rejects new jobs, lets the workers drain the queue and joins them. Thread-local flags record
 * whether the current thread is a worker and which job it is running.
 */
#include "Plintor/ThreadFunctions.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Kavro {

namespace {

std::atomic<bool> g_shutting_down{false};
thread_local bool t_is_worker = false;
thread_local String t_job_name;

class WorkerPool {
public:
    WorkerPool() {
        // hardware_concurrency may return 0, hence the floor of two.
        const u32 cores = std::max(2u, std::thread::hardware_concurrency());
        m_workers.reserve(cores);
        for (u32 i = 0; i < cores; ++i) {
            m_workers.emplace_back([this] { workerLoop(); });
        }
    }

    ~WorkerPool() {
        // The flag is set before the workers are told to stop, so running jobs that poll
        // IsShuttingDown can end early.
        g_shutting_down.store(true);
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& worker : m_workers) {
            worker.join();
        }
    }

    bool submit(StringView name, std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return false;
            }
            m_queue.push_back({String(name), std::move(job)});
        }
        m_wake.notify_one();
        return true;
    }

    void waitForIdle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
    }

    u32 workerCount() const { return static_cast<u32>(m_workers.size()); }

private:
    struct Job {
        String name;
        std::function<void()> run;
    };

    void workerLoop() {
        t_is_worker = true;
        ThreadFunctions::SetCurrentThreadName("Kavro Worker");
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Waits with m_mutex held; a stopping worker returns only once the queue is empty.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;  // stopping and drained
            }
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
            // The lock is released while the job runs, so other threads can submit and take jobs
            // meanwhile.
            lock.unlock();
            runJob(job);
            lock.lock();
            --m_running;
            // m_running counts jobs in flight, so idle means nothing is queued and nothing is
            // running.
            if (m_running == 0 && m_queue.empty()) {
                m_idle.notify_all();
            }
        }
    }

    static void runJob(Job& job) {
        t_job_name = job.name;
        ThreadFunctions::SetCurrentThreadName(job.name);
        try {
            if (job.run) {
                job.run();
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Job \"%s\" failed: %s\n", job.name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "Job \"%s\" failed with an unknown exception\n", job.name.c_str());
        }
        // Release the job's captures before the worker is counted idle.
        job.run = nullptr;
        t_job_name.clear();
        ThreadFunctions::SetCurrentThreadName("Kavro Worker");
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    u32 m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

WorkerPool& Pool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace

bool ThreadFunctions::RequestConcurrentExecution(StringView name, std::function<void()> job) {
    // Checked first so that no job reaches the pool once shutdown has begun.
    if (g_shutting_down.load()) {
        return false;
    }
    return Pool().submit(name, std::move(job));
}

void ThreadFunctions::WaitForIdle() {
    if (t_is_worker) {
        return;  // waiting on our own pool would never end
    }
    Pool().waitForIdle();
}

u32 ThreadFunctions::WorkerCount() {
    return Pool().workerCount();
}

bool ThreadFunctions::IsWorkerThread() {
    return t_is_worker;
}

String ThreadFunctions::CurrentJobName() {
    return t_job_name;
}

bool ThreadFunctions::IsShuttingDown() {
    return g_shutting_down.load();
}

void ThreadFunctions::SetCurrentThreadName(StringView name) {
    char buffer[16] = {};
    // Linux limits thread names to 15 bytes plus the NUL, so longer names are cut.
    const u32 n = std::min<u32>(name.size(), 15);
    std::copy_n(name.data(), n, buffer);
    pthread_setname_np(pthread_self(), buffer);
}

}  // namespace Kavro
