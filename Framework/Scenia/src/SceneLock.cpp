/*
 * Implements a re-entrant reader–writer lock that favours writers: new readers wait while any
 * writer waits or writes. A per-thread record of read depths lets a thread nest reads without
 * waiting. A thread holding the write lock may take reads and further writes freely. RLock and
 * WLock are movable scoped holders that release on destruction or on unlock.
 */
#include "Scenia/SceneLock.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace Kavro {

namespace {

// Read locks this thread holds, per lock: a nested read never waits (a waiting writer would
// otherwise block a thread that already reads).
thread_local std::vector<std::pair<const SceneLock*, u32>> t_reads;

u32* ReadDepth(const SceneLock* lock) {
    for (auto& entry : t_reads) {
        if (entry.first == lock) {
            return &entry.second;
        }
    }
    return nullptr;
}

}  // namespace

// Returns true when the caller already holds the write lock; that read is not counted, so its
// RLock must not call unlockRead. A thread that already reads goes from depth 1 to 2 and returns
// at once, even with a writer queued.
bool SceneLock::lockRead() {
    if (u32* depth = ReadDepth(this)) {
        ++*depth;
        return false;
    }
    std::unique_lock guard(m_mutex);
    if (m_write_depth > 0 && m_writer == std::this_thread::get_id()) {
        return true;
    }
    m_changed.wait(guard, [this] { return m_write_depth == 0 && m_waiting_writers == 0; });
    ++m_readers;
    t_reads.emplace_back(this, 1u);
    return false;
}

void SceneLock::unlockRead() {
    u32* depth = ReadDepth(this);
    if (!depth) {
        return;
    }
    // Only the outermost release, depth 1 to 0, drops the thread's entry and the shared reader
    // count; the last reader wakes waiting writers.
    if (--*depth > 0) {
        return;
    }
    for (auto it = t_reads.begin(); it != t_reads.end(); ++it) {
        if (it->first == this) {
            t_reads.erase(it);
            break;
        }
    }
    std::lock_guard guard(m_mutex);
    if (--m_readers == 0) {
        m_changed.notify_all();
    }
}

void SceneLock::lockWrite() {
    std::unique_lock guard(m_mutex);
    const auto self = std::this_thread::get_id();
    if (m_write_depth > 0 && m_writer == self) {
        ++m_write_depth;
        return;
    }
    // Taking the write lock while reading would wait forever on this thread's own reader count, so
    // it is refused.
    if (ReadDepth(this)) {
        throw std::logic_error("SceneLock: write lock requested while holding a read lock");
    }
    ++m_waiting_writers;
    m_changed.wait(guard, [this] { return m_readers == 0 && m_write_depth == 0; });
    --m_waiting_writers;
    m_writer = self;
    m_write_depth = 1;
}

void SceneLock::unlockWrite() {
    std::lock_guard guard(m_mutex);
    // Calls from a thread that does not own the write lock are ignored.
    if (m_write_depth == 0 || m_writer != std::this_thread::get_id()) {
        return;
    }
    if (--m_write_depth == 0) {
        m_writer = std::thread::id();
        m_changed.notify_all();
    }
}

bool SceneLock::isWriteLockedByThisThread() const noexcept {
    std::lock_guard guard(m_mutex);
    return m_write_depth > 0 && m_writer == std::this_thread::get_id();
}

u32 SceneLock::readerCount() const noexcept {
    std::lock_guard guard(m_mutex);
    return m_readers;
}

RLock::RLock(SceneLock& lock) : m_lock(&lock), m_nested(lock.lockRead()) {}

// The moved-from holder is left with no lock, so its destructor releases nothing.
RLock::RLock(RLock&& other) noexcept
    : m_lock(std::exchange(other.m_lock, nullptr)), m_nested(other.m_nested) {}

RLock& RLock::operator=(RLock&& other) noexcept {
    if (this != &other) {
        unlock();
        m_lock = std::exchange(other.m_lock, nullptr);
        m_nested = other.m_nested;
    }
    return *this;
}

RLock::~RLock() {
    unlock();
}

void RLock::unlock() noexcept {
    if (m_lock) {
        if (!m_nested) {
            m_lock->unlockRead();
        }
        m_lock = nullptr;
    }
}

WLock::WLock(SceneLock& lock) : m_lock(&lock) {
    lock.lockWrite();
}

WLock::WLock(WLock&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}

WLock& WLock::operator=(WLock&& other) noexcept {
    if (this != &other) {
        unlock();
        m_lock = std::exchange(other.m_lock, nullptr);
    }
    return *this;
}

WLock::~WLock() {
    unlock();
}

void WLock::unlock() noexcept {
    if (m_lock) {
        m_lock->unlockWrite();
        m_lock = nullptr;
    }
}

}  // namespace Kavro
