/*
 * Stores an angle of type T in units where 32768 is a half turn. The factory functions and
 * accessors convert by scaling with 180 or pi. For example, FromDegrees(90) gives 90 × 32768 / 180
 * = 16384 units, and degrees() turns that back into 90. Comparison is defaulted, so it works on
 * the raw units.
 */
#pragma once

#include <cmath>
#include <numbers>

#include "Plintor/Types.h"

namespace Kavro {

// An angle held in internal units: 32768 units are 180 degrees (65536 a full turn).
template <class T>
class Angle {
public:
    static constexpr T kUnitsPerHalfTurn = T(32768);

    constexpr Angle() = default;
    static constexpr Angle FromInternal(T units) noexcept { return Angle(units); }
    static constexpr Angle FromDegrees(T degrees) noexcept {
        // Multiplies before dividing; with an integer T, dividing first would truncate, e.g. 90 /
        // 180 is 0.
        return Angle(degrees * kUnitsPerHalfTurn / T(180));
    }
    static constexpr Angle FromRadians(T radians) noexcept {
        return Angle(radians * kUnitsPerHalfTurn / std::numbers::pi_v<T>);
    }

    constexpr T internal() const noexcept { return m_units; }
    constexpr T degrees() const noexcept { return m_units * T(180) / kUnitsPerHalfTurn; }
    constexpr T radians() const noexcept {
        return m_units * std::numbers::pi_v<T> / kUnitsPerHalfTurn;
    }

    friend constexpr auto operator<=>(const Angle&, const Angle&) = default;

private:
    constexpr explicit Angle(T units) : m_units(units) {}
    T m_units = T(0);
};

}  // namespace Kavro
