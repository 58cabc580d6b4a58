#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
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

// Owned, zero-terminated byte string with 32-bit size and capacity. Storage holds capacity + 1
// bytes; a capacity-0 string owns nothing and points to the shared empty text.
class String {
public:
    static constexpr u32 npos = StringView::npos;

    String() noexcept = default;
    String(const char* text) { assign(StringView(text)); }  // NOLINT
    String(const char* text, u32 size) { assign(StringView(text, size)); }
    String(StringView text) { assign(text); }                      // NOLINT
    String(std::string_view text) { assign(StringView(text)); }    // NOLINT
    String(const std::string& text) { assign(StringView(text)); }  // NOLINT
    String(u32 count, char fill) { resize(count, fill); }
    String(const String& other) { assign(StringView(other)); }
    String(String&& other) noexcept { swap(other); }
    ~String() { release(); }

    String& operator=(const String& other) {
        assign(StringView(other));
        return *this;
    }
    // Takes the source's storage; the source is left empty on the shared empty text.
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

    const char* data() const noexcept { return m_data; }
    char* data() noexcept { return m_data; }
    const char* c_str() const noexcept { return m_data; }
    u32 size() const noexcept { return m_size; }
    u32 length() const noexcept { return m_size; }
    u32 capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }
    char operator[](u32 i) const noexcept { return m_data[i]; }
    char& operator[](u32 i) noexcept { return m_data[i]; }
    const char* begin() const noexcept { return m_data; }
    const char* end() const noexcept { return m_data + m_size; }
    char* begin() noexcept { return m_data; }
    char* end() noexcept { return m_data + m_size; }
    char back() const noexcept { return m_data[m_size - 1]; }

    operator StringView() const noexcept { return {m_data, m_size}; }  // NOLINT
    StringView view() const noexcept { return {m_data, m_size}; }
    operator std::string_view() const noexcept { return {m_data, m_size}; }  // NOLINT
    std::string toStdString() const { return std::string(m_data, m_size); }

    // Replaces the text; safe when `text` points into this string.
    String& assign(StringView text) {
        const u32 n = text.size();
        if (n > m_capacity) {
            const u32 capacity =
                n == m_capacity + 1 ? GrowCapacity(m_capacity, n, 1) : CheckedCapacity(n);
            reallocateCopying(capacity, text.data(), n);
        } else if (n > 0) {
            std::memmove(m_data, text.data(), n);
        }
        setSize(n);
        return *this;
    }
    // Appends; safe when `text` points into this string. Always grows by the amortised rule.
    String& append(StringView text) {
        const u64 total = u64(m_size) + text.size();
        if (total > m_capacity) {
            const u32 capacity = GrowCapacity(m_capacity, total, 1);
            reallocateAppending(capacity, text.data(), text.size());
        } else if (!text.empty()) {
            std::memmove(m_data + m_size, text.data(), text.size());
        }
        setSize(static_cast<u32>(total));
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
        if (capacity > m_capacity) {
            reallocateCopying(CheckedCapacity(capacity), m_data, m_size);
            setSize(m_size);
        }
    }
    // Sets the capacity exactly (0 frees the storage); the text is cut when it does not fit.
    void setCapacity(u32 capacity) {
        if (capacity == 0) {
            release();
            m_data = const_cast<char*>(g_shared_empty_text);
            m_size = 0;
            m_capacity = 0;
            return;
        }
        const u32 keep = m_size < capacity ? m_size : capacity;
        reallocateCopying(capacity, m_data, keep);
        setSize(keep);
    }
    void resize(u32 size, char fill = '\0') {
        if (size > m_capacity) {
            reallocateCopying(
                size == m_capacity + 1 ? GrowCapacity(m_capacity, size, 1) : CheckedCapacity(size),
                m_data, m_size);
        }
        if (size > m_size) {
            std::memset(m_data + m_size, fill, size - m_size);
        }
        setSize(size);
    }
    void clear() noexcept { setSize(0); }
    void swap(String& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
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
    void setSize(u32 size) noexcept {
        m_size = size;
        if (m_capacity != 0) {
            m_data[size] = '\0';
        }
    }
    void release() noexcept {
        // The second test is redundant but lets the compiler see the shared text is never freed.
        if (m_capacity != 0 && m_data != g_shared_empty_text) {
            std::free(m_data);
        }
    }
    static char* allocate(u32 capacity) {
        auto* p = static_cast<char*>(std::malloc(u64(capacity) + 1));
        if (!p) {
            throw std::bad_alloc();
        }
        return p;
    }
    // New storage with `keep` bytes copied from `source` (which may lie in the old storage).
    void reallocateCopying(u32 capacity, const char* source, u32 keep) {
        char* fresh = allocate(capacity);
        if (keep > 0) {
            std::memcpy(fresh, source, keep);
        }
        fresh[keep] = '\0';
        release();
        m_data = fresh;
        m_capacity = capacity;
    }
    // New storage holding the old text followed by `count` bytes of `extra`.
    void reallocateAppending(u32 capacity, const char* extra, u32 count) {
        char* fresh = allocate(capacity);
        if (m_size > 0) {
            std::memcpy(fresh, m_data, m_size);
        }
        if (count > 0) {
            std::memcpy(fresh + m_size, extra, count);
        }
        release();
        m_data = fresh;
        m_capacity = capacity;
    }

    char* m_data = const_cast<char*>(g_shared_empty_text);
    u32 m_size = 0;
    u32 m_capacity = 0;
};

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
