#pragma once

#include <chrono>
#include <compare>

#include "Plintor/PlintorExport.h"
#include "Plintor/Types.h"

namespace Kavro {

// A point in time: microseconds since the Unix epoch (UTC). The default value is the epoch.
class PLINTOR_EXPORT Time {
public:
    constexpr Time() = default;

    // The current wall-clock time.
    static Time SystemTime();
    static constexpr Time FromMicroseconds(i64 microseconds) { return Time(microseconds); }
    static constexpr Time FromSeconds(double seconds) {
        return Time(static_cast<i64>(seconds * 1e6));
    }

    constexpr i64 microseconds() const noexcept { return m_microseconds; }
    constexpr double seconds() const noexcept { return double(m_microseconds) * 1e-6; }

    // Microseconds from `other` to this time.
    constexpr i64 operator-(const Time& other) const noexcept {
        return m_microseconds - other.m_microseconds;
    }
    constexpr Time operator+(i64 microseconds) const noexcept {
        return Time(m_microseconds + microseconds);
    }
    constexpr auto operator<=>(const Time&) const = default;
    constexpr bool operator==(const Time&) const = default;

private:
    constexpr explicit Time(i64 microseconds) : m_microseconds(microseconds) {}
    i64 m_microseconds = 0;
};

}  // namespace Kavro
