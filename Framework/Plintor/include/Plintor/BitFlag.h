/*
 * BitFlag wraps an unsigned integer and offers tests and changes by bit index or by mask. The
 * StringStream specialisation writes the raw bits as decimal and reads them back with a range
 * check against T.
 */
#pragma once

#include <type_traits>

#include "Plintor/StringStream.h"
#include "Plintor/Types.h"

namespace Kavro {

// A set of bits in an unsigned integer.
template <class T>
class BitFlag {
    // Restricting T to unsigned types makes shifts and ~ behave as plain bit operations.
    static_assert(std::is_unsigned_v<T>);

public:
    constexpr BitFlag() noexcept = default;
    constexpr BitFlag(T bits) noexcept : m_bits(bits) {}  // NOLINT: implicit from raw bits

    constexpr T bits() const noexcept { return m_bits; }
    constexpr operator T() const noexcept { return m_bits; }  // NOLINT
    // Bit by index (0 = lowest).
    constexpr bool hasBit(u8 index) const noexcept { return (m_bits >> index) & T(1); }
    constexpr void setBit(u8 index, bool on = true) noexcept {
        // The T(...) casts are needed because narrow types such as u8 promote to int, so ~ would
        // otherwise yield a negative int.
        m_bits = on ? T(m_bits | T(T(1) << index)) : T(m_bits & T(~T(T(1) << index)));
    }
    // Every bit of the mask is set.
    constexpr bool hasFlags(T mask) const noexcept { return (m_bits & mask) == mask; }
    constexpr bool hasAnyFlag(T mask) const noexcept { return (m_bits & mask) != 0; }
    constexpr void setFlags(T mask, bool on = true) noexcept {
        m_bits = on ? T(m_bits | mask) : T(m_bits & T(~mask));
    }
    constexpr bool empty() const noexcept { return m_bits == 0; }
    constexpr void clear() noexcept { m_bits = 0; }

    friend constexpr bool operator==(BitFlag a, BitFlag b) noexcept { return a.m_bits == b.m_bits; }

private:
    T m_bits = 0;
};

// The raw bits as a decimal number.
template <class T>
class StringStream<BitFlag<T>> {
public:
    static void toString(String& out, const BitFlag<T>& value) {
        out.append(String::Number(static_cast<u64>(value.bits())));
    }
    static bool fromString(StringView text, BitFlag<T>& value) {
        u64 bits = 0;
        // The text is parsed as a u64 and refused when it is above T's maximum. For a u8, "255"
        // passes and "256" fails.
        if (!StringStream<u64>::fromString(text, bits) || bits > u64(T(~T(0)))) {
            return false;
        }
        value = BitFlag<T>(static_cast<T>(bits));
        return true;
    }
    static StringView getValidRegex() { return StringStream<u64>::getValidRegex(); }
};

}  // namespace Kavro
