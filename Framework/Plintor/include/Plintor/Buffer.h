/*
 * Buffer keeps m_size constructed elements inside m_capacity slots of raw storage. The storage
 * comes from BufferAllocator<T>, which an element type may specialise. Growth picks a capacity via
 * GrowCapacity (one-at-a-time or growing appends) or CheckedCapacity (exact sizes). relocateInto
 * then move-constructs the elements into the new block and frees the old one. Every path that
 * shrinks or clears destroys the elements it gives up.
 */
#pragma once

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Plintor/Capacity.h"

namespace Kavro {

// Allocation policy of Buffer<T>: aligned storage, at least 8 bytes; element types that need
// more (vector records: 16, dependency records: 64) say so with alignas. An element type may
// specialise BufferAllocator (deriving from this) to allocate or destroy differently.
template <class T>
struct DefaultBufferAllocator {
    // Raises small alignments to 8; larger alignof values are used as they are.
    static constexpr std::size_t alignment = alignof(T) < 8 ? 8 : alignof(T);
    static T* allocate(u32 count) {
        return static_cast<T*>(
            ::operator new(std::size_t(count) * sizeof(T), std::align_val_t(alignment)));
    }
    static void deallocate(T* data) noexcept {
        ::operator delete(static_cast<void*>(data), std::align_val_t(alignment));
    }
    // Destroys the elements of a buffer being cleared or freed.
    static void destroy(T* first, u32 count) noexcept { std::destroy_n(first, count); }
};

// The hook an element type specialises; by default it uses the aligned new/delete above.
template <class T>
struct BufferAllocator : DefaultBufferAllocator<T> {};

// Growable array with 32-bit size and capacity. Appending one element past the capacity grows
// by the shared rule; a larger jump allocates exactly. Elements are constructed, moved and
// destroyed properly, so any element type works.
template <class T>
class Buffer {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = u32;

    Buffer() noexcept = default;
    explicit Buffer(u32 count) { resize(count); }
    Buffer(u32 count, const T& value) { resize(count, value); }
    Buffer(std::initializer_list<T> values) { assignRange(values.begin(), values.end()); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    Buffer(It first, It last) {
        assignRange(first, last);
    }
    Buffer(const Buffer& other) { assignRange(other.begin(), other.end()); }
    // Swapping with a freshly default-made buffer leaves `other` empty with no storage.
    Buffer(Buffer&& other) noexcept { swap(other); }
    ~Buffer() {
        clear();
        freeStorage();
    }
    // Copy-then-swap: if copying throws, this buffer is left unchanged.
    Buffer& operator=(const Buffer& other) {
        if (this != &other) {
            Buffer copy(other);
            swap(copy);
        }
        return *this;
    }
    // Frees its own elements and storage first, so the swap hands `other` an empty buffer.
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            clear();
            freeStorage();
            swap(other);
        }
        return *this;
    }

    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    u32 size() const noexcept { return m_size; }
    u32 capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }
    T& operator[](u32 i) noexcept {
        assert(i < m_size);
        return m_data[i];
    }
    const T& operator[](u32 i) const noexcept {
        assert(i < m_size);
        return m_data[i];
    }
    T& at(u32 i) {
        if (i >= m_size) {
            throw std::out_of_range("Buffer index out of range");
        }
        return m_data[i];
    }
    const T& at(u32 i) const {
        if (i >= m_size) {
            throw std::out_of_range("Buffer index out of range");
        }
        return m_data[i];
    }
    // front and back do no check; an empty buffer is a precondition violation.
    T& front() noexcept { return m_data[0]; }
    const T& front() const noexcept { return m_data[0]; }
    T& back() noexcept { return m_data[m_size - 1]; }
    const T& back() const noexcept { return m_data[m_size - 1]; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_size; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_size; }

    // Constructs a new last element; arguments may refer to elements of this buffer.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        // On growth, the new element is built in the fresh block before the old elements move.
        // Arguments that refer to old elements are therefore still valid while they are read. If
        // construction throws, the fresh block is freed and the buffer is untouched.
        if (m_size == m_capacity) {
            const u32 capacity = GrowCapacity(m_capacity, u64(m_size) + 1, sizeof(T));
            T* fresh = BufferAllocator<T>::allocate(capacity);
            try {
                ::new (static_cast<void*>(fresh + m_size)) T(std::forward<Args>(args)...);
            } catch (...) {
                BufferAllocator<T>::deallocate(fresh);
                throw;
            }
            relocateInto(fresh, capacity);
        } else {
            ::new (static_cast<void*>(m_data + m_size)) T(std::forward<Args>(args)...);
        }
        return m_data[m_size++];
    }
    // Appends `count` elements that `construct(T* first)` builds in the raw storage from
    // `first` (several threads may build parts of it). When it throws it must have destroyed
    // what it built; the buffer is then unchanged apart from its capacity.
    template <class Construct>
    void appendInPlace(u32 count, Construct&& construct) {
        // Grows first, so that construct receives storage with room for `count` more elements at
        // m_data + m_size.
        reserveGrowing(u64(m_size) + count);
        construct(m_data + m_size);
        m_size += count;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    T& add(const T& value) { return emplace_back(value); }
    T& add(T&& value) { return emplace_back(std::move(value)); }
    void pop_back() noexcept {
        assert(m_size > 0);
        m_data[--m_size].~T();
    }
    void append(const Buffer& other) {
        // Appending a buffer to itself copies it first, since growing would move the very elements
        // being read.
        if (&other == this) {
            Buffer copy(other);
            append(copy);
            return;
        }
        reserveGrowing(u64(m_size) + other.m_size);
        for (const T& v : other) {
            emplace_back(v);
        }
    }
    void append(Buffer&& other) {
        // The elements of `other` are moved out and then destroyed by clear; `other` keeps its
        // storage.
        reserveGrowing(u64(m_size) + other.m_size);
        for (T& v : other) {
            emplace_back(std::move(v));
        }
        other.clear();
    }

    // Appends the value and then rotates it into place, e.g. [a,b,c] with x at 1 becomes [a,b,c,x]
    // and then [a,x,b,c]. The value is taken by value, so it may come from this buffer.
    T* insert(u32 index, T value) {
        assert(index <= m_size);
        emplace_back(std::move(value));
        std::rotate(m_data + index, m_data + m_size - 1, m_data + m_size);
        return m_data + index;
    }
    void erase(u32 index) { erase(index, index + 1); }
    void erase(u32 first, u32 last) {
        assert(first <= last && last <= m_size);
        if (first == last) {
            return;
        }
        // Moves the tail down over the gap, then destroys the leftover moved-from slots at the
        // end. For size 5 and erase(1,3), elements 3 and 4 move to 1 and 2, slots 3 and 4 are
        // destroyed, and the size becomes 3.
        std::move(m_data + last, m_data + m_size, m_data + first);
        const u32 removed = last - first;
        for (u32 i = m_size - removed; i < m_size; ++i) {
            m_data[i].~T();
        }
        m_size -= removed;
    }
    template <class Pred>
    u32 removeIf(Pred pred) {
        // remove_if leaves the kept elements at the front; the rest are destroyed, and their count
        // is returned.
        T* kept = std::remove_if(begin(), end(), pred);
        const u32 newSize = static_cast<u32>(kept - m_data);
        const u32 removed = m_size - newSize;
        for (u32 i = newSize; i < m_size; ++i) {
            m_data[i].~T();
        }
        m_size = newSize;
        return removed;
    }
    bool contains(const T& value) const { return std::find(begin(), end(), value) != end(); }
    u32 indexOf(const T& value) const {
        const T* it = std::find(begin(), end(), value);
        // Returns 0xFFFFFFFF when the value is not found.
        return it == end() ? 0xFFFFFFFFu : static_cast<u32>(it - m_data);
    }

    void resize(u32 size) {
        resizeImpl(size, [](T* p) { ::new (static_cast<void*>(p)) T(); });
    }
    void resize(u32 size, const T& value) {
        // If `value` lives inside this buffer and a reallocation is coming, it is copied first,
        // because relocation would move it out from under the reference.
        if (size > m_capacity && &value >= m_data && &value < m_data + m_size) {
            T copy(value);
            resize(size, copy);
            return;
        }
        resizeImpl(size, [&value](T* p) { ::new (static_cast<void*>(p)) T(value); });
    }
    void reserve(u32 capacity) {
        if (capacity > m_capacity) {
            // reserve sizes exactly through CheckedCapacity, without the growth rule.
            reallocate(CheckedCapacity(capacity));
        }
    }
    // Sets the capacity exactly; 0 frees the storage and leaves a null pointer.
    void setCapacity(u32 capacity) {
        // A capacity below the size destroys the elements beyond it first.
        if (capacity < m_size) {
            erase(capacity, m_size);
        }
        if (capacity == 0) {
            freeStorage();
            return;
        }
        if (capacity != m_capacity) {
            reallocate(capacity);
        }
    }
    void clear() noexcept {
        // Destroys the elements through the allocator policy; the storage is kept for reuse.
        BufferAllocator<T>::destroy(m_data, m_size);
        m_size = 0;
    }
    void swap(Buffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    friend bool operator==(const Buffer& a, const Buffer& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    template <class Construct>
    void resizeImpl(u32 size, Construct construct) {
        if (size > m_capacity) {
            // The growth rule applies only when growing by exactly one. Capacity 4 with resize(5)
            // uses GrowCapacity, while resize(10) allocates exactly 10.
            reallocate(size == u64(m_capacity) + 1 ? GrowCapacity(m_capacity, size, sizeof(T))
                                                   : CheckedCapacity(size));
        }
        // Shrinking never reallocates; it only destroys the tail.
        if (size < m_size) {
            std::destroy(m_data + size, m_data + m_size);
            m_size = size;
            return;
        }
        while (m_size < size) {
            construct(m_data + m_size);
            ++m_size;
        }
    }
    void reserveGrowing(u64 count) {
        if (count > m_capacity) {
            reallocate(GrowCapacity(m_capacity, count, sizeof(T)));
        }
    }
    template <class It>
    void assignRange(It first, It last) {
        // Only constructors call this, on an empty buffer, so it allocates exactly `count` and
        // constructs from index 0.
        const auto count = static_cast<u64>(std::distance(first, last));
        if (count > 0) {
            reallocate(CheckedCapacity(count));
        }
        for (; first != last; ++first) {
            ::new (static_cast<void*>(m_data + m_size)) T(*first);
            ++m_size;
        }
    }
    void reallocate(u32 capacity) {
        T* fresh = BufferAllocator<T>::allocate(capacity);
        relocateInto(fresh, capacity);
    }
    // Moves the elements into `fresh` and frees the old storage.
    void relocateInto(T* fresh, u32 capacity) noexcept {
        // Declared noexcept: a throwing move constructor here would end the program.
        for (u32 i = 0; i < m_size; ++i) {
            ::new (static_cast<void*>(fresh + i)) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        freeStorage();
        m_data = fresh;
        m_capacity = capacity;
    }
    // Releases only the raw block. Callers clear or relocate the elements first.
    void freeStorage() noexcept {
        if (m_data) {
            BufferAllocator<T>::deallocate(m_data);
        }
        m_data = nullptr;
        m_capacity = 0;
    }

    T* m_data = nullptr;
    u32 m_size = 0;
    u32 m_capacity = 0;
};

}  // namespace Kavro
