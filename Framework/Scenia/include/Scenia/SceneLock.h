#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Plintor/Types.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class SceneLock;

// A held read lock; released when destroyed (or by unlock()).
class SCENIA_EXPORT RLock {
public:
    RLock() noexcept = default;
    explicit RLock(SceneLock& lock);
    RLock(RLock&& other) noexcept;
    RLock& operator=(RLock&& other) noexcept;
    RLock(const RLock&) = delete;
    RLock& operator=(const RLock&) = delete;
    ~RLock();
    void unlock() noexcept;
    bool ownsLock() const noexcept { return m_lock != nullptr; }

private:
    SceneLock* m_lock = nullptr;
    bool m_nested = false;
};

// A held write lock; released when destroyed (or by unlock()).
class SCENIA_EXPORT WLock {
public:
    WLock() noexcept = default;
    explicit WLock(SceneLock& lock);
    WLock(WLock&& other) noexcept;
    WLock& operator=(WLock&& other) noexcept;
    WLock(const WLock&) = delete;
    WLock& operator=(const WLock&) = delete;
    ~WLock();
    void unlock() noexcept;
    bool ownsLock() const noexcept { return m_lock != nullptr; }

private:
    SceneLock* m_lock = nullptr;
};

// The scene's reader-writer lock. Many readers or one writer. The writing thread may take the
// write lock again and may take read locks inside it (both count as nested and cost nothing).
// A thread that holds only a read lock must not ask for the write lock (it would wait for
// itself); that request throws std::logic_error instead of deadlocking. Release locks on the
// thread that took them, inner ones first (a read taken inside a write lock ends with it).
class SCENIA_EXPORT SceneLock {
public:
    SceneLock() = default;
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

    RLock readLock() { return RLock(*this); }
    WLock writeLock() { return WLock(*this); }

    // True when the calling thread holds the write lock.
    bool isWriteLockedByThisThread() const noexcept;
    u32 readerCount() const noexcept;

    // Raw operations behind RLock / WLock. lockRead returns true when it was nested in this
    // thread's write lock (and then needs no unlockRead).
    bool lockRead();
    void unlockRead();
    void lockWrite();
    void unlockWrite();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_writer;
    u32 m_write_depth = 0;
    u32 m_readers = 0;
    u32 m_waiting_writers = 0;
};

}  // namespace Kavro
