#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "Plintor/StringView.h"
#include "Plintor/Types.h"

namespace Kavro {

// An unsigned 32-bit value from decimal text (blanks around it allowed). A number written as a
// double ("3", "3.0", "1e2") counts when it is a whole number in range; negative, fractional,
// huge, NaN and non-numeric text give nothing, so callers can keep their current value.
inline std::optional<u32> ParseUnsignedText(StringView text) noexcept {
    const StringView t = text.trimmed();
    if (t.empty() || t.size() > 64) {
        return std::nullopt;
    }
    u64 value = 0;
    bool digits_only = true;
    for (char c : t) {
        if (c < '0' || c > '9') {
            digits_only = false;
            break;
        }
        value = value * 10 + u64(c - '0');
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    if (digits_only) {
        return static_cast<u32>(value);
    }
    char buffer[72];
    for (u32 i = 0; i < t.size(); ++i) {
        buffer[i] = t[i];
    }
    buffer[t.size()] = '\0';
    char* end = nullptr;
    const double d = std::strtod(buffer, &end);
    if (end != buffer + t.size() || !std::isfinite(d) || d < 0.0 || d > 4294967295.0 ||
        d != std::floor(d)) {
        return std::nullopt;
    }
    return static_cast<u32>(d);
}

}  // namespace Kavro
