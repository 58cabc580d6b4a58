#pragma once

#include <atomic>

#include "Plintor/PlintorExport.h"
#include "Plintor/Types.h"

namespace Kavro {

// Atomic counters. The static forms work on any std::atomic<u32> (share counts kept beside the
// data they count); an instance is a counter of pending work that can be waited on.
class PLINTOR_EXPORT ConcurrentOperation {
public:
    // Both return the value after the change. Decrementing 0 is a fault: it leaves 0.
    static u32 increment(std::atomic<u32>& counter) noexcept {
        return counter.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    static u32 decrement(std::atomic<u32>& counter) noexcept {
        u32 value = counter.load(std::memory_order_relaxed);
        while (value != 0 &&
               !counter.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel)) {
        }
        if (value == 1) {
            counter.notify_all();
        }
        return value == 0 ? 0 : value - 1;
    }

    ConcurrentOperation() = default;
    explicit ConcurrentOperation(u32 initial) : m_count(initial) {}
    ConcurrentOperation(const ConcurrentOperation&) = delete;
    ConcurrentOperation& operator=(const ConcurrentOperation&) = delete;

    u32 increment() noexcept { return increment(m_count); }
    u32 decrement() noexcept { return decrement(m_count); }
    u32 count() const noexcept { return m_count.load(std::memory_order_acquire); }

    // Blocks until the count is 0.
    void waitUntilZero() const noexcept {
        for (u32 value = m_count.load(std::memory_order_acquire); value != 0;
             value = m_count.load(std::memory_order_acquire)) {
            m_count.wait(value, std::memory_order_acquire);
        }
    }

private:
    std::atomic<u32> m_count{0};
};

}  // namespace Kavro
