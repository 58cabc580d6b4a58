#pragma once

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Plintor/Capacity.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/StringView.h"

namespace Kavro {

template <class T>
class Buffer;

// The one shared empty text every capacity-0 string points to; never written, never freed.
PLINTOR_EXPORT extern const char g_shared_empty_text[1];

// Owned, zero-terminated byte string with 32-bit size and capacity, 16 bytes in all.
// A long text lives in heap storage of capacity + 1 bytes: {data pointer, size, capacity}. A text
// of at most kInlineCapacity bytes that has no storage big enough is kept inside the object
// instead (bytes 0-14 hold the text and its zero, byte 15 marks the form and holds the size), so
// short texts cost no allocation. A capacity-0 string owns nothing and points to the shared
// empty text. Neither form points into the object: a String may be moved by copying its bytes.
class String {
public:
    static constexpr u32 npos = StringView::npos;
    static constexpr u32 kInlineCapacity = 14;
    // Heap capacities stay below 2^31, which leaves the top bit of byte 15 for the inline mark.
    static constexpr u32 kMaxCapacity = 0x7FFFFFFF;

    String() noexcept = default;
    String(const char* text) { assign(StringView(text)); }  // NOLINT
    String(const char* text, u32 size) { assign(StringView(text, size)); }
    String(StringView text) { assign(text); }                      // NOLINT
    String(std::string_view text) { assign(StringView(text)); }    // NOLINT
    String(const std::string& text) { assign(StringView(text)); }  // NOLINT
    String(u32 count, char fill) { resize(count, fill); }
    String(const String& other) {
        if (other.isInline()) {
            std::memcpy(m_inline, other.m_inline, sizeof m_inline);
        } else {
            assign(StringView(other));
        }
    }
    String(String&& other) noexcept { swap(other); }
    ~String() { release(); }

    String& operator=(const String& other) {
        assign(StringView(other));
        return *this;
    }
    // Takes the source's text; the source is left empty on the shared empty text.
    String& operator=(String&& other) noexcept {
        if (this != &other) {
            String old;
            swap(old);
            swap(other);
        }
        return *this;
    }
    String& operator=(StringView text) { return assign(text); }
    String& operator=(const char* text) { return assign(StringView(text)); }
    String& operator=(const std::string& text) { return assign(StringView(text)); }

    const char* data() const noexcept { return isInline() ? m_inline : m_heap.data; }
    char* data() noexcept { return isInline() ? m_inline : m_heap.data; }
    const char* c_str() const noexcept { return data(); }
    u32 size() const noexcept { return isInline() ? inlineSize() : m_heap.size; }
    u32 length() const noexcept { return size(); }
    u32 capacity() const noexcept { return isInline() ? kInlineCapacity : m_heap.capacity; }
    bool empty() const noexcept { return size() == 0; }
    // Whether the text is kept inside the object.
    bool isInline() const noexcept { return (static_cast<u8>(m_inline[15]) & 0x80) != 0; }
    char operator[](u32 i) const noexcept { return data()[i]; }
    char& operator[](u32 i) noexcept { return data()[i]; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char* begin() noexcept { return data(); }
    char* end() noexcept { return data() + size(); }
    char back() const noexcept { return data()[size() - 1]; }

    operator StringView() const noexcept { return view(); }  // NOLINT
    StringView view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return {data(), size()}; }  // NOLINT
    std::string toStdString() const { return std::string(data(), size()); }

    // Replaces the text; safe when `text` points into this string.
    String& assign(StringView text) {
        const u32 n = text.size();
        const u32 capacity = this->capacity();
        if (n <= capacity) {
            if (n > 0) {
                std::memmove(data(), text.data(), n);
            }
            setSize(n);
        } else if (n <= kInlineCapacity) {
            becomeInline(text, {});
        } else {
            reallocateCopying(n == capacity + 1 ? grownCapacity(capacity, n) : exactCapacity(n),
                              text.data(), n);
        }
        return *this;
    }
    // Appends; safe when `text` points into this string. Always grows by the amortised rule.
    String& append(StringView text) {
        const u32 old = size();
        const u64 total = u64(old) + text.size();
        const u32 capacity = this->capacity();
        if (total <= capacity) {
            if (!text.empty()) {
                std::memmove(data() + old, text.data(), text.size());
            }
            setSize(static_cast<u32>(total));
        } else if (total <= kInlineCapacity) {
            becomeInline(view(), text);
        } else {
            reallocateAppending(grownCapacity(capacity, total), text.data(), text.size());
        }
        return *this;
    }
    String& append(const char* text) { return append(StringView(text)); }
    String& append(const String& text) { return append(StringView(text)); }
    String& append(char c) { return append(StringView(&c, 1)); }
    String& operator+=(StringView text) { return append(text); }
    String& operator+=(const char* text) { return append(StringView(text)); }
    String& operator+=(const String& text) { return append(StringView(text)); }
    String& operator+=(char c) { return append(c); }

    void reserve(u32 capacity) {
        if (capacity > this->capacity()) {
            reallocateCopying(exactCapacity(capacity), data(), size());
        }
    }
    // Sets the capacity exactly, in heap storage (0 frees the storage); the text is cut when it
    // does not fit.
    void setCapacity(u32 capacity) {
        if (capacity == 0) {
            release();
            m_heap = Heap{};
            return;
        }
        const u32 keep = size() < capacity ? size() : capacity;
        reallocateCopying(exactCapacity(capacity), data(), keep);
    }
    void resize(u32 size, char fill = '\0') {
        const u32 old = this->size();
        if (size <= old) {
            setSize(size);
            return;
        }
        const u32 capacity = this->capacity();
        if (size <= capacity) {
            std::memset(data() + old, fill, size - old);
            setSize(size);
        } else if (size <= kInlineCapacity) {
            becomeInline(view(), {});
            std::memset(m_inline + old, fill, size - old);
            setInlineSize(size);
        } else {
            reallocateCopying(
                size == capacity + 1 ? grownCapacity(capacity, size) : exactCapacity(size),
                data(), old);
            std::memset(m_heap.data + old, fill, size - old);
            m_heap.data[size] = '\0';
            m_heap.size = size;
        }
    }
    void clear() noexcept { setSize(0); }
    void swap(String& other) noexcept {
        char held[sizeof m_inline];
        std::memcpy(held, m_inline, sizeof held);
        std::memcpy(m_inline, other.m_inline, sizeof held);
        std::memcpy(other.m_inline, held, sizeof held);
    }

    // Queries, shared with StringView.
    StringView substr(u32 start, u32 count = npos) const { return view().substr(start, count); }
    u32 indexOf(StringView needle, u32 start = 0, bool ignore_case = false) const {
        return view().indexOf(needle, start, ignore_case);
    }
    u32 indexOf(char c, u32 start = 0) const { return view().indexOf(c, start); }
    u32 lastIndexOf(StringView needle) const { return view().lastIndexOf(needle); }
    u32 lastIndexOf(char c) const { return view().lastIndexOf(c); }
    bool hasSubString(StringView needle, bool ignore_case = false, u32 start = 0) const {
        return view().hasSubString(needle, ignore_case, start);
    }
    bool startsWith(StringView prefix) const { return view().startsWith(prefix); }
    bool endsWith(StringView suffix) const { return view().endsWith(suffix); }
    bool equalsIgnoreCase(StringView other) const { return view().equalsIgnoreCase(other); }
    u64 hash() const noexcept { return view().hash(); }

    // Out-of-line helpers.
    PLINTOR_EXPORT String trimmed() const;
    PLINTOR_EXPORT String toLower() const;
    PLINTOR_EXPORT String toUpper() const;
    // Replaces every occurrence of `from` by `to`; returns the number of replacements.
    PLINTOR_EXPORT u32 replace(StringView from, StringView to);
    PLINTOR_EXPORT Buffer<String> split(StringView separator, bool keep_empty = true) const;
    PLINTOR_EXPORT Buffer<String> split(char separator, bool keep_empty = true) const;
    // Decimal text; doubles in the shortest form that reads back exactly.
    PLINTOR_EXPORT static String Number(i64 value);
    PLINTOR_EXPORT static String Number(u64 value);
    static String Number(int value) { return Number(static_cast<i64>(value)); }
    static String Number(u32 value) { return Number(static_cast<u64>(value)); }
    PLINTOR_EXPORT static String Number(double value);

private:
    struct Heap {
        char* data = const_cast<char*>(g_shared_empty_text);
        u32 size = 0;
        u32 capacity = 0;
    };

    u32 inlineSize() const noexcept { return static_cast<u8>(m_inline[15]) & 0x7F; }
    void setInlineSize(u32 size) noexcept {
        const u32 n = size < kInlineCapacity ? size : kInlineCapacity;  // always `size`
        m_inline[n] = '\0';
        m_inline[15] = static_cast<char>(0x80 | n);
    }
    void setSize(u32 size) noexcept {
        if (isInline()) {
            setInlineSize(size);
            return;
        }
        m_heap.size = size;
        if (m_heap.capacity != 0) {
            m_heap.data[size] = '\0';
        }
    }
    // Keeps `first` followed by `second` (at most kInlineCapacity bytes, either may lie in this
    // string) inside the object, freeing any storage.
    void becomeInline(StringView first, StringView second) noexcept {
        char text[kInlineCapacity];
        const u32 size = first.size() + second.size();
        if (!first.empty()) {
            std::memcpy(text, first.data(), first.size());
        }
        if (!second.empty()) {
            std::memcpy(text + first.size(), second.data(), second.size());
        }
        release();
        if (size > 0) {
            std::memcpy(m_inline, text, size);
        }
        setInlineSize(size);
    }
    void release() noexcept {
        // The last test is redundant but lets the compiler see the shared text is never freed.
        if (!isInline() && m_heap.capacity != 0 && m_heap.data != g_shared_empty_text) {
            std::free(m_heap.data);
        }
    }
    static u32 grownCapacity(u32 old_capacity, u64 request) {
        exactCapacity(request);
        const u32 capacity = GrowCapacity(old_capacity, request, 1);
        return capacity < kMaxCapacity ? capacity : kMaxCapacity;
    }
    static u32 exactCapacity(u64 request) {
        if (request > kMaxCapacity) {
            throw std::length_error("string size beyond 31 bits");
        }
        return static_cast<u32>(request);
    }
    static char* allocate(u32 capacity) {
        auto* p = static_cast<char*>(std::malloc(u64(capacity) + 1));
        if (!p) {
            throw std::bad_alloc();
        }
        return p;
    }
    // Heap storage holding `keep` bytes copied from `source` (which may lie in this string).
    void reallocateCopying(u32 capacity, const char* source, u32 keep) {
        char* fresh = allocate(capacity);
        if (keep > 0) {
            std::memcpy(fresh, source, keep);
        }
        fresh[keep] = '\0';
        release();
        m_heap = Heap{fresh, keep, capacity};
    }
    // Heap storage holding the text followed by `count` bytes of `extra`.
    void reallocateAppending(u32 capacity, const char* extra, u32 count) {
        const u32 old = size();
        char* fresh = allocate(capacity);
        if (old > 0) {
            std::memcpy(fresh, data(), old);
        }
        if (count > 0) {
            std::memcpy(fresh + old, extra, count);
        }
        fresh[old + count] = '\0';
        release();
        m_heap = Heap{fresh, old + count, capacity};
    }

    union {
        Heap m_heap{};
        char m_inline[16];
    };
};

static_assert(sizeof(String) == 16, "String is a pointer and two 32-bit fields");
static_assert(std::endian::native == std::endian::little,
              "the inline mark is the top bit of the capacity's last byte");

inline String operator+(StringView a, StringView b) {
    String out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}
inline String operator+(const String& a, StringView b) {
    return StringView(a) + b;
}
inline String operator+(const String& a, const char* b) {
    return StringView(a) + StringView(b);
}
inline String operator+(const char* a, const String& b) {
    return StringView(a) + StringView(b);
}
inline String operator+(const String& a, const String& b) {
    return StringView(a) + StringView(b);
}
inline String operator+(String&& a, StringView b) {
    a.append(b);
    return std::move(a);
}
inline String operator+(String&& a, const char* b) {
    a.append(b);
    return std::move(a);
}
inline String operator+(String&& a, const String& b) {
    a.append(b);
    return std::move(a);
}

}  // namespace Kavro

template <>
struct std::hash<Kavro::String> {
    std::size_t operator()(const Kavro::String& s) const noexcept { return s.hash(); }
};
