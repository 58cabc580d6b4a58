#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"

namespace Kavro {

// True when every coordinate of every point is finite.
template <class T>
bool AllPointsFinite(const Buffer<Vector<3, T>>& points) {
    for (const Vector<3, T>& p : points) {
        if (!p.isFinite()) {
            return false;
        }
    }
    return true;
}

// The largest magnitude of any coordinate (0 for no points).
template <class T>
T CoordinateScale(const Buffer<Vector<3, T>>& points) {
    T scale = T(0);
    for (const Vector<3, T>& p : points) {
        scale = std::max({scale, std::abs(p.x()), std::abs(p.y()), std::abs(p.z())});
    }
    return scale;
}

// A distance lost to rounding in plane tests on coordinates up to `scale` in magnitude. Tests
// finer than this cannot tell the points of one flat facet apart.
template <class T>
T RoundingOf(T scale) {
    return T(4) * std::numeric_limits<T>::epsilon() * scale;
}

// True when the points span no volume: fewer than 4, all within epsilon of one point, of one
// line or of one plane. A non-finite coordinate also counts as degenerate.
template <class T>
bool IsDegeneratePointSet(const Buffer<Vector<3, T>>& points, T epsilon) {
    const u32 count = points.size();
    if (count < 4 || !AllPointsFinite(points)) {
        return true;
    }
    // As in the builders: flatness below rounding is flatness.
    epsilon = std::max(epsilon, RoundingOf(CoordinateScale(points)));
    const Vector<3, T>& origin = points[0];
    u32 a = 0;
    T farthest = T(0);
    for (u32 k = 0; k < count; ++k) {
        const T d = (points[k] - origin).magnitudeSquared();
        if (d > farthest) {
            farthest = d;
            a = k;
        }
    }
    if (farthest <= epsilon * epsilon) {
        return true;
    }
    const Vector<3, T> u = points[a] - origin;
    u32 f = 0;
    T widest = T(-1);
    for (u32 k = 0; k < count; ++k) {
        const T w = u.cross(points[k] - origin).magnitudeSquared();
        if (w > widest) {
            widest = w;
            f = k;
        }
    }
    if (widest <= epsilon * epsilon * u.magnitudeSquared()) {
        return true;
    }
    const Vector<3, T> normal = u.cross(points[f] - origin).normalized();
    for (u32 k = 0; k < count; ++k) {
        if (std::abs(normal.dot(points[k] - origin)) > epsilon) {
            return false;
        }
    }
    return true;
}

}  // namespace Kavro
