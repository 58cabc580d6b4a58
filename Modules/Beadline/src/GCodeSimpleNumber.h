#pragma once

#include "Plintor/Types.h"

namespace Kavro {

inline bool IsGCodeNumberChar(char c) noexcept {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// The common G-code number in one pass: [sign] digits [. digits], at most 19 digits, followed by
// no other number character. Sets `after` to the byte after it; false when the general reader
// must read it.
inline bool ReadSimpleGCodeNumber(const char* p, const char* end, double& value,
                                  const char*& after) noexcept {
    // Powers of ten that doubles hold exactly.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [](char c) { return u32(u8(c) - u8('0')) < 10u; };
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
        ++p;
    }
    u64 mantissa = 0;
    const char* digits = p;
    while (p < end && digit(*p)) {
        mantissa = mantissa * 10 + u64(*p - '0');
        ++p;
    }
    u32 count = u32(p - digits);
    u32 fraction = 0;
    if (p < end && *p == '.') {
        const char* first = ++p;
        while (p < end && digit(*p)) {
            mantissa = mantissa * 10 + u64(*p - '0');
            ++p;
        }
        fraction = u32(p - first);
        count += fraction;
    }
    if (count == 0 || count > 19 || fraction > 22 || mantissa > (u64(1) << 53) ||
        (p < end && IsGCodeNumberChar(*p))) {
        return false;
    }
    // Both operands are exact, so one division rounds correctly.
    const double v = double(mantissa) / kPow10[fraction];
    value = negative ? -v : v;
    after = p;
    return true;
}

}  // namespace Kavro
