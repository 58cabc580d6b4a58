/*
 * Replaces the global operator new and delete so that each block passing through them is tallied:
 * Allocate gets memory from malloc or aligned_alloc and adds its usable size to a running total,
 * and Release subtracts that same size before freeing. A peak is kept beside the total. The
 * Kavro::Bench functions at the end read both figures and can restart the peak from the current
 * use before a measured step.
 */
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void Count(void* p) {
    if (p) {
        // Counts the usable size rather than the requested one, so Uncount can subtract the same
        // figure knowing only the pointer.
        const long long now = g_current += static_cast<long long>(malloc_usable_size(p));
        long long peak = g_peak.load(std::memory_order_relaxed);
        // Raises the peak only while this total exceeds it; a failed exchange reloads peak, so the
        // loop ends once another thread has stored a larger value.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
}

void Uncount(void* p) {
    if (p) {
        g_current -= static_cast<long long>(malloc_usable_size(p));
    }
}

void* Allocate(std::size_t size, std::size_t alignment) {
    // The plain overloads pass alignment 0 and take the malloc branch; a zero-byte request becomes
    // one byte. Over-aligned sizes round up to a multiple of the alignment, e.g. 100 bytes at
    // alignment 64 become 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size ? size : 1)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p) {
        throw std::bad_alloc();
    }
    Count(p);
    return p;
}

void Release(void* p) {
    Uncount(p);
    std::free(p);
}

}  // namespace

// Heap accounting for everything allocated through operator new (Buffer, models, geometry).
void* operator new(std::size_t size) {
    return Allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}

namespace Kavro::Bench {

long long HeapCurrent() {
    return g_current.load();
}

long long HeapPeak() {
    return g_peak.load();
}

void ResetHeapPeak() {
    g_peak = g_current.load();
}

}  // namespace Kavro::Bench
