/*
 * Runs a Thread object's virtual run() on its own std::thread. start launches it and records the
 * object in a thread-local, so Current and CurrentShouldStop work from inside run(). stopThread
 * and the destructor ask the thread to stop and then join it, with all std::thread access under
 * m_mutex. A thread that deletes its own Thread object detaches instead of joining itself.
 * BasicThread supplies run() from a stored function.
 */
#include "Plintor/Thread.h"

#include <cstdio>
#include <exception>

#include "Plintor/ThreadFunctions.h"

namespace Kavro {

namespace {
thread_local Thread* t_current = nullptr;
}

Thread::Thread(StringView name) : m_name(name) {}

Thread::~Thread() {
    requestStop();
    if (t_current == this) {
        // Deleted from its own run(): nothing can wait for it any more.
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) {
            m_thread.detach();
        }
        return;
    }
    join();
}

bool Thread::start() {
    std::unique_lock lock(m_mutex);
    if (m_running.load()) {
        return false;
    }
    // A joinable std::thread cannot be reassigned, so an earlier run that has finished is joined
    // first.
    joinLocked(lock);  // a finished earlier run
    m_stop.store(false);
    m_running.store(true);
    m_thread = std::thread([this] {
        t_current = this;
        ThreadFunctions::SetCurrentThreadName(m_name);
        try {
            run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Thread \"%s\" failed: %s\n", m_name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "Thread \"%s\" failed with an unknown exception\n",
                         m_name.c_str());
        }
        t_current = nullptr;
        // m_running drops only after run() returns, so a later start() joins the old thread before
        // launching a new one.
        m_running.store(false, std::memory_order_release);
    });
    return true;
}

void Thread::stopThread() {
    requestStop();
    join();
}

void Thread::join() {
    if (t_current == this) {
        return;  // a thread cannot join itself
    }
    std::unique_lock lock(m_mutex);
    joinLocked(lock);
}

// The lock argument only shows that the caller holds m_mutex; the id check stops a thread from
// joining itself.
void Thread::joinLocked(std::unique_lock<std::mutex>&) {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

Thread* Thread::Current() noexcept {
    return t_current;
}

bool Thread::CurrentShouldStop() noexcept {
    return t_current && t_current->shouldStop();
}

BasicThread::BasicThread(StringView name, bool start_now, std::function<void(Thread&)> function)
    : Thread(name), m_function(std::move(function)) {
    if (start_now) {
        start();
    }
}

// An empty function leaves m_function empty, and run() then returns at once.
BasicThread::BasicThread(StringView name, bool start_now, std::function<void()> function)
    : Thread(name) {
    if (function) {
        m_function = [f = std::move(function)](Thread&) { f(); };
    }
    if (start_now) {
        start();
    }
}

BasicThread::~BasicThread() {
    stopThread();  // before m_function goes away
}

void BasicThread::run() {
    if (m_function) {
        m_function(*this);
    }
}

}  // namespace Kavro
