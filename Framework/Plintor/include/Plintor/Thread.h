#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// A named thread of its own. start() runs run() on a new thread; stopThread() asks it to stop
// (run() checks shouldStop()) and waits for it. The destructor stops and joins, so a Thread
// never outlives its owner. A derived class whose run() uses its own members must call
// stopThread() in its destructor.
class PLINTOR_EXPORT Thread {
public:
    explicit Thread(StringView name);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Starts the thread. Returns false when it is running already. A finished thread can be
    // started again.
    bool start();
    // Asks run() to stop, then waits for it to return. Safe to call from run() itself (it then
    // only asks).
    void stopThread();
    // Asks run() to stop without waiting.
    void requestStop() noexcept { m_stop.store(true, std::memory_order_release); }
    // Waits for run() to return.
    void join();

    bool isRunning() const noexcept { return m_running.load(std::memory_order_acquire); }
    bool shouldStop() const noexcept { return m_stop.load(std::memory_order_acquire); }
    const String& name() const noexcept { return m_name; }

    // The Thread whose run() is executing on the calling thread, or null.
    static Thread* Current() noexcept;
    // True when the calling thread is a Thread that was asked to stop.
    static bool CurrentShouldStop() noexcept;

protected:
    virtual void run() = 0;

private:
    void joinLocked(std::unique_lock<std::mutex>& lock);

    String m_name;
    std::mutex m_mutex;  // guards m_thread
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};

// A Thread that runs a function. The function either takes the thread (to poll shouldStop()) or
// nothing (it may poll Thread::CurrentShouldStop()). With `start_now` the thread starts at once.
class PLINTOR_EXPORT BasicThread final : public Thread {
public:
    BasicThread(StringView name, bool start_now, std::function<void(Thread&)> function);
    BasicThread(StringView name, bool start_now, std::function<void()> function);
    ~BasicThread() override;

protected:
    void run() override;

private:
    std::function<void(Thread&)> m_function;
};

}  // namespace Kavro
