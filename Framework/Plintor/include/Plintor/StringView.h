#pragma once

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Plintor/PlintorExport.h"
#include "Plintor/Types.h"

namespace Kavro {

// 64-bit djb2 over the bytes up to the first zero byte; bytes count as signed values so that a
// key hashes alike in every module.
constexpr u64 StringHash(const char* data, u32 size) {
    const auto byte = [](char c) {
        return static_cast<u64>(static_cast<i64>(static_cast<signed char>(c)));
    };
    u64 hash = 5381;
    u32 i = 0;
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
        // Eight bytes a step while none of them is zero: h * 33^8 + sum(b_k * 33^(7-k)) is the
        // same value modulo 2^64 with a much shorter chain of dependent operations.
        constexpr u64 p1 = 33, p2 = p1 * 33, p3 = p2 * 33, p4 = p3 * 33, p5 = p4 * 33, p6 = p5 * 33,
                      p7 = p6 * 33, p8 = p7 * 33;
        for (; i + 8 <= size; i += 8) {
            u64 w;
            std::memcpy(&w, data + i, 8);
            if ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) {
                break;  // a zero byte in this word
            }
            const auto b = [w, byte](int k) { return byte(static_cast<char>(w >> (8 * k))); };
            hash = hash * p8 + (b(0) * p7 + b(1) * p6 + b(2) * p5 + b(3) * p4) +
                   (b(4) * p3 + b(5) * p2 + b(6) * p1 + b(7));
        }
    }
    for (; i < size && data[i] != '\0'; ++i) {
        hash = hash * 33 + byte(data[i]);
    }
    return hash;
}

// A pointer and a 32-bit length; owns nothing.
class StringView {
public:
    static constexpr u32 npos = 0xFFFFFFFFu;

    constexpr StringView() noexcept = default;
    constexpr StringView(const char* text) noexcept  // NOLINT: implicit from literals
        : m_data(text), m_size(text ? static_cast<u32>(std::char_traits<char>::length(text)) : 0) {}
    constexpr StringView(const char* text, u32 size) noexcept : m_data(text), m_size(size) {}
    StringView(std::string_view text)  // NOLINT
        : m_data(text.data()), m_size(checkedSize(text.size())) {}
    StringView(const std::string& text)  // NOLINT
        : m_data(text.data()), m_size(checkedSize(text.size())) {}

    constexpr const char* data() const noexcept { return m_data ? m_data : ""; }
    constexpr u32 size() const noexcept { return m_size; }
    constexpr u32 length() const noexcept { return m_size; }
    constexpr bool empty() const noexcept { return m_size == 0; }
    constexpr const char* begin() const noexcept { return data(); }
    constexpr const char* end() const noexcept { return data() + m_size; }
    constexpr char operator[](u32 i) const noexcept { return m_data[i]; }
    constexpr char front() const noexcept { return m_data[0]; }
    constexpr char back() const noexcept { return m_data[m_size - 1]; }

    constexpr operator std::string_view() const noexcept { return {data(), m_size}; }  // NOLINT
    std::string toStdString() const { return std::string(data(), m_size); }

    // Up to `count` bytes from `start`; clamped to the view.
    constexpr StringView substr(u32 start, u32 count = npos) const noexcept {
        if (start >= m_size) {
            return {data() + m_size, 0};
        }
        const u32 rest = m_size - start;
        return {data() + start, count < rest ? count : rest};
    }
    constexpr StringView left(u32 count) const noexcept { return substr(0, count); }
    constexpr StringView right(u32 count) const noexcept {
        return count >= m_size ? *this : substr(m_size - count);
    }

    // Index of the first occurrence at or after `start`, or npos.
    PLINTOR_EXPORT u32 indexOf(StringView needle, u32 start = 0, bool ignore_case = false) const;
    PLINTOR_EXPORT u32 indexOf(char c, u32 start = 0) const;
    PLINTOR_EXPORT u32 lastIndexOf(StringView needle) const;
    PLINTOR_EXPORT u32 lastIndexOf(char c) const;
    bool hasSubString(StringView needle, bool ignore_case = false, u32 start = 0) const {
        return indexOf(needle, start, ignore_case) != npos;
    }
    bool contains(char c) const { return indexOf(c) != npos; }
    constexpr bool startsWith(StringView prefix) const noexcept {
        return prefix.m_size <= m_size &&
               std::string_view(*this).substr(0, prefix.m_size) == std::string_view(prefix);
    }
    constexpr bool endsWith(StringView suffix) const noexcept {
        return suffix.m_size <= m_size &&
               std::string_view(*this).substr(m_size - suffix.m_size) == std::string_view(suffix);
    }
    PLINTOR_EXPORT bool equalsIgnoreCase(StringView other) const;
    // The view without leading and trailing blanks (space, tab, CR, LF, VT, FF).
    PLINTOR_EXPORT StringView trimmed() const;

    constexpr u64 hash() const noexcept { return StringHash(data(), m_size); }

private:
    static u32 checkedSize(std::size_t size) {
        if (size > 0xFFFFFFFEu) {
            throw std::length_error("text longer than 32 bits");
        }
        return static_cast<u32>(size);
    }

    const char* m_data = nullptr;
    u32 m_size = 0;
};

// Namespace-scope so that String and text literals compare through their views.
constexpr bool operator==(StringView a, StringView b) noexcept {
    return std::string_view(a) == std::string_view(b);
}
constexpr auto operator<=>(StringView a, StringView b) noexcept {
    return std::string_view(a) <=> std::string_view(b);
}

}  // namespace Kavro

template <>
struct std::hash<Kavro::StringView> {
    std::size_t operator()(Kavro::StringView v) const noexcept { return v.hash(); }
};
