/*
 * Bounds is an N-dimensional axis-aligned box. A default box starts inverted (+inf minimum, −inf
 * maximum), so the first addPoint sets both corners to that point. Later points only widen it.
 * Derived values (size, center) and merging treat inverted boxes as empty.
 */
#pragma once

#include <algorithm>
#include <limits>

#include "Plintor/Vector.h"

namespace Kavro {

// Axis-aligned box. An empty box has min +inf and max -inf, so widening it by a point gives that
// point.
template <class T, u32 N>
struct Bounds {
    Vector<N, T> min{std::numeric_limits<T>::infinity()};
    Vector<N, T> max{-std::numeric_limits<T>::infinity()};

    constexpr Bounds() = default;
    constexpr Bounds(const Vector<N, T>& lo, const Vector<N, T>& hi) : min(lo), max(hi) {}

    constexpr bool isEmpty() const noexcept {
        for (u32 i = 0; i < N; ++i) {
            // Written as !(min <= max) so that a NaN coordinate also counts as empty.
            if (!(min[i] <= max[i]))
                return true;
        }
        return false;
    }
    constexpr void addPoint(const Vector<N, T>& p) noexcept {
        for (u32 i = 0; i < N; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
    constexpr void addBounds(const Bounds& b) noexcept {
        // Skipped because adding an empty box's infinite corners would make this box infinite.
        if (b.isEmpty())
            return;
        addPoint(b.min);
        addPoint(b.max);
    }
    // An empty box reports a zero size and a zero centre, rather than infinities.
    constexpr Vector<N, T> size() const noexcept { return isEmpty() ? Vector<N, T>() : max - min; }
    constexpr Vector<N, T> center() const noexcept {
        return isEmpty() ? Vector<N, T>() : (min + max) * T(0.5);
    }
    constexpr bool contains(const Vector<N, T>& p) const noexcept {
        for (u32 i = 0; i < N; ++i) {
            if (p[i] < min[i] || p[i] > max[i])
                return false;
        }
        return true;
    }
    friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

using Bounds3d = Bounds<double, 3>;

}  // namespace Kavro
