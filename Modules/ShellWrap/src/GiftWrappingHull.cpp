#include "ShellWrap/GiftWrappingHull.h"
#include "ShellWrap/QuickHull.h"

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "HullCheck.h"
#include "HullDegeneracy.h"
#include "HullFace.h"

namespace Kavro {

namespace {

using HullDetail::kNoIndex;

// True when no point lies more than epsilon above the plane of (h, f, i); false also when i is
// (nearly) on the line h-f, since then there is no triangle.
template <class T>
bool IsSupporting(const Buffer<Vector<3, T>>& points, u32 h, u32 f, u32 i, T epsilon) {
    const Vector<3, T> edge = points[f] - points[h];
    const Vector<3, T> normal = edge.cross(points[i] - points[h]);
    const T area = normal.magnitudeSquared();
    if (!(area > epsilon * epsilon * edge.magnitudeSquared())) {
        return false;
    }
    const T tolerance = epsilon * std::sqrt(area);
    for (u32 j = 0; j < points.size(); ++j) {
        if (j != h && j != f && j != i && normal.dot(points[j] - points[h]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The third point of the hull face on the directed edge (h, f): the plane through the edge is
// turned to the outermost point (each point above it becomes the pivot; of points in one plane
// the first in index order stays). With points in general position this is the one point with no
// other more than epsilon above its plane; when rounding defeats the turn, the first point in
// index order that passes that test is taken.
template <class T>
u32 FindThirdPoint(const Buffer<Vector<3, T>>& points, u32 h, u32 f, T epsilon) {
    const Vector<3, T> edge = points[f] - points[h];
    const T minArea = epsilon * epsilon * edge.magnitudeSquared();
    u32 pivot = kNoIndex;
    Vector<3, T> normal;
    for (u32 i = 0; i < points.size(); ++i) {
        if (i == h || i == f) {
            continue;
        }
        const Vector<3, T> offset = points[i] - points[h];
        if (pivot != kNoIndex && !(normal.dot(offset) > T(0))) {
            continue;
        }
        const Vector<3, T> n = edge.cross(offset);
        if (n.magnitudeSquared() > minArea) {
            pivot = i;
            normal = n;
        }
    }
    if (pivot != kNoIndex && IsSupporting(points, h, f, pivot, epsilon)) {
        return pivot;
    }
    for (u32 i = 0; i < points.size(); ++i) {
        if (i != h && i != f && IsSupporting(points, h, f, i, epsilon)) {
            return i;
        }
    }
    return kNoIndex;
}

// The triangles of the hull facet in the supporting plane of (h, f, i). With no other point in
// that plane (within epsilon, and within rounding of the coordinates' magnitude `scale`, so
// that nearly flat neighbours are not merged) it is the triangle itself. Otherwise the facet is the
// convex polygon of all points in the plane, fanned from its lowest-index corner, so that the facet
// is triangulated the same way from whichever edge it is reached.
template <class T>
void FacetTriangles(const Buffer<Vector<3, T>>& points, u32 h, u32 f, u32 i, T epsilon, T scale,
                    Buffer<std::array<u32, 3>>& out) {
    out.clear();
    const Vector<3, T>& origin = points[h];
    const Vector<3, T> normal = (points[f] - origin).cross(points[i] - origin);
    const T rounding = T(16) * RoundingOf(scale);
    const T tolerance = std::min(epsilon, rounding) * normal.magnitude();
    struct Planar {
        T u, v;
        u32 index;
    };
    Buffer<Planar> inPlane;
    const Vector<3, T> axisU = (points[f] - origin).normalized();
    const Vector<3, T> axisV = normal.normalized().cross(axisU);
    for (u32 j = 0; j < points.size(); ++j) {
        const Vector<3, T> d = points[j] - origin;
        if (j == h || j == f || j == i || std::abs(normal.dot(d)) <= tolerance) {
            inPlane.push_back({axisU.dot(d), axisV.dot(d), j});
        }
    }
    if (inPlane.size() <= 3) {
        out.push_back({h, f, i});
        return;
    }
    // Counter-clockwise convex polygon (monotone chain) without points on its edges; of equal
    // points the lowest index is kept.
    std::sort(inPlane.begin(), inPlane.end(), [](const Planar& p, const Planar& q) {
        if (p.u != q.u) {
            return p.u < q.u;
        }
        if (p.v != q.v) {
            return p.v < q.v;
        }
        return p.index < q.index;
    });
    const T onEdge = std::min(epsilon, rounding);
    // Points closer than rounding are one point, under the lowest index of them: a repeated
    // point would make a zero-length edge, along which the chain cannot tell a turn. The
    // candidates for a merge are the kept points less than `onEdge` before it in u.
    u32 distinct = 0;
    for (u32 k = 0; k < inPlane.size(); ++k) {
        const Planar p = inPlane[k];
        bool merged = false;
        for (u32 j = distinct; j-- > 0 && p.u - inPlane[j].u <= onEdge;) {
            if (std::abs(p.v - inPlane[j].v) <= onEdge) {
                inPlane[j].index = std::min(inPlane[j].index, p.index);
                merged = true;
                break;
            }
        }
        if (!merged) {
            inPlane[distinct++] = p;
        }
    }
    inPlane.resize(distinct);
    // Points that differ in u by no more than rounding lie on one edge across the u axis; such
    // an edge can only end the sweep. Rounding may have shuffled them, which would let the chain
    // drop a corner as a point on an edge: order them by v as if their u were equal.
    auto byV = [](const Planar& p, const Planar& q) {
        return p.v != q.v ? p.v < q.v : p.index < q.index;
    };
    u32 head = 1;
    while (head < inPlane.size() && inPlane[head].u - inPlane[head - 1].u <= onEdge) {
        ++head;
    }
    std::sort(inPlane.begin(), inPlane.begin() + head, byV);
    if (head < inPlane.size()) {
        u32 tail = inPlane.size() - 1;
        while (tail > head && inPlane[tail].u - inPlane[tail - 1].u <= onEdge) {
            --tail;
        }
        std::sort(inPlane.begin() + tail, inPlane.end(), byV);
    }
    auto leftTurn = [onEdge](const Planar& a, const Planar& b, const Planar& c) {
        const T bu = b.u - a.u, bv = b.v - a.v;
        const T cross = bu * (c.v - a.v) - bv * (c.u - a.u);
        return cross > onEdge * std::sqrt(bu * bu + bv * bv);
    };
    Buffer<Planar> polygon;
    for (u32 pass = 0; pass < 2; ++pass) {
        const u32 start = polygon.size();
        for (u32 k = 0; k < inPlane.size(); ++k) {
            const Planar& p = pass == 0 ? inPlane[k] : inPlane[inPlane.size() - 1 - k];
            while (polygon.size() >= start + 2 &&
                   !leftTurn(polygon[polygon.size() - 2], polygon.back(), p)) {
                polygon.pop_back();
            }
            polygon.push_back(p);
        }
        polygon.pop_back();  // the first point of the other chain
    }
    if (polygon.size() < 3) {
        out.push_back({h, f, i});
        return;
    }
    u32 lowest = 0;
    for (u32 k = 1; k < polygon.size(); ++k) {
        if (polygon[k].index < polygon[lowest].index) {
            lowest = k;
        }
    }
    const u32 m = polygon.size();
    for (u32 k = 1; k + 1 < m; ++k) {
        out.push_back({polygon[lowest].index, polygon[(lowest + k) % m].index,
                       polygon[(lowest + k + 1) % m].index});
    }
}

struct TriangleKey {
    std::array<u32, 3> v;
    // The same triangle under rotation gives the same key; the reversed one does not.
    static TriangleKey Of(u32 a, u32 b, u32 c) {
        if (a < b && a < c) {
            return {{a, b, c}};
        }
        if (b < c) {
            return {{b, c, a}};
        }
        return {{c, a, b}};
    }
    bool operator==(const TriangleKey&) const = default;
};

struct TriangleKeyHash {
    std::size_t operator()(const TriangleKey& k) const noexcept {
        return std::size_t(k.v[0] * 73856093ull ^ k.v[1] * 19349663ull ^ k.v[2] * 83492791ull);
    }
};

// The points, without those within epsilon of an earlier one, and the index each kept point
// has in `points`. Such near repeats lie on a facet's plane or not by chance, so facets found
// from different edges would disagree on them; the hull of the rest is within epsilon of the
// hull of all.
template <class T>
void DropNearRepeats(const Buffer<Vector<3, T>>& points, T epsilon, T scale,
                     Buffer<Vector<3, T>>& kept, Buffer<u32>& original) {
    kept.clear();
    original.clear();
    if (!(scale / epsilon < T(1e15))) {
        // Cells of size epsilon cannot be numbered; exact repeats are merged per facet anyway.
        kept = points;
        for (u32 i = 0; i < points.size(); ++i) {
            original.push_back(i);
        }
        return;
    }
    // Kept points by cells of size epsilon, chained through `next`.
    tsl::robin_map<u64, u32> cells;
    Buffer<u32> next;
    auto cellOf = [epsilon](const Vector<3, T>& p, int dx, int dy, int dz) {
        const i64 x = i64(std::floor(p.x() / epsilon)) + dx;
        const i64 y = i64(std::floor(p.y() / epsilon)) + dy;
        const i64 z = i64(std::floor(p.z() / epsilon)) + dz;
        return u64(x) * 73856093ull ^ u64(y) * 19349663ull ^ u64(z) * 83492791ull;
    };
    const T limit = epsilon * epsilon;
    for (u32 i = 0; i < points.size(); ++i) {
        const Vector<3, T>& p = points[i];
        bool repeat = false;
        for (int d = 0; d < 27 && !repeat; ++d) {
            const auto it = cells.find(cellOf(p, d % 3 - 1, d / 3 % 3 - 1, d / 9 - 1));
            for (u32 k = it == cells.end() ? kNoIndex : it->second; k != kNoIndex && !repeat;
                 k = next[k]) {
                repeat = (kept[k] - p).magnitudeSquared() <= limit;
            }
        }
        if (repeat) {
            continue;
        }
        const u64 cell = cellOf(p, 0, 0, 0);
        const auto it = cells.find(cell);
        next.push_back(it == cells.end() ? kNoIndex : it->second);
        cells[cell] = kept.size();
        kept.push_back(p);
        original.push_back(i);
    }
}

}  // namespace

namespace {

template <class T>
void Wrap(const Buffer<Vector<3, T>>& input, Buffer<Vector<3, unsigned int>>& triangles,
          T epsilon) {
    if (input.size() <= 3 || !AllPointsFinite(input)) {
        return;
    }
    const T scale = CoordinateScale(input);
    // Below the rounding of the coordinates the plane tests cannot tell points in one flat facet
    // apart, and the walk would leave holes: never test more finely than that.
    epsilon = std::max(epsilon, RoundingOf(scale));
    Buffer<Vector<3, T>> points;
    Buffer<u32> original;
    DropNearRepeats(input, epsilon, scale, points, original);
    const u32 count = points.size();
    if (count <= 3) {
        return;
    }
    u32 a = 0;
    for (u32 i = 1; i < count; ++i) {
        if (points[i].z() < points[a].z()) {
            a = i;
        }
    }
    u32 b = kNoIndex;
    T best = T(-2);
    for (u32 j = 0; j < count; ++j) {
        const Vector<3, T> d = points[j] - points[a];
        const T length = d.magnitudeSquared();
        if (j == a || !(length > epsilon * epsilon)) {
            continue;
        }
        const T flatness = (d.x() * d.x() + d.y() * d.y()) / length;
        if (flatness > best) {
            best = flatness;
            b = j;
        }
    }
    if (b == kNoIndex) {
        return;
    }

    tsl::robin_set<u64, HullDetail::EdgeHash> processed;
    tsl::robin_set<TriangleKey, TriangleKeyHash> found;
    Buffer<std::array<u32, 2>> stack;
    Buffer<std::array<u32, 3>> facet;
    // Records the facet of the supporting plane through (x, y, z), marks the facet's own edges
    // done and queues the reversed ones, which lead to the neighbouring facets.
    auto addFacet = [&](u32 x, u32 y, u32 z) {
        FacetTriangles(points, x, y, z, epsilon, scale, facet);
        u32 first = triangles.size();
        for (const auto& t : facet) {
            if (found.insert(TriangleKey::Of(t[0], t[1], t[2])).second) {
                triangles.push_back({t[0], t[1], t[2]});
                for (u32 k = 0; k < 3; ++k) {
                    processed.insert(HullDetail::DirectedEdgeKey(t[k], t[(k + 1) % 3]));
                }
            }
        }
        for (; first < triangles.size(); ++first) {
            const auto& t = triangles[first];
            for (u32 k = 0; k < 3; ++k) {
                const u32 from = t[(k + 1) % 3], to = t[k];
                if (!processed.contains(HullDetail::DirectedEdgeKey(from, to))) {
                    stack.push_back({from, to});
                }
            }
        }
    };

    if (const u32 d = FindThirdPoint(points, a, b, epsilon); d != kNoIndex) {
        addFacet(a, b, d);
    } else if (const u32 e = FindThirdPoint(points, b, a, epsilon); e != kNoIndex) {
        addFacet(b, a, e);
    } else {
        return;
    }
    while (!stack.empty()) {
        const auto [h, f] = stack.back();
        stack.pop_back();
        if (processed.contains(HullDetail::DirectedEdgeKey(h, f))) {
            continue;
        }
        processed.insert(HullDetail::DirectedEdgeKey(h, f));
        if (const u32 e = FindThirdPoint(points, h, f, epsilon); e != kNoIndex) {
            addFacet(h, f, e);
        }
    }
    for (auto& t : triangles) {
        t = {original[t[0]], original[t[1]], original[t[2]]};
    }
}

}  // namespace

template <class T>
void GiftWrappingHull<T>::Build(const Buffer<Vector<3, T>>& input,
                                Buffer<Vector<3, unsigned int>>& triangles, T epsilon) {
    triangles.clear();
    if (input.size() <= 3 || !AllPointsFinite(input)) {
        return;
    }
    Wrap(input, triangles, epsilon);
    // On real models (thousands of points, many nearly coplanar) the walk can leave the hull
    // open or fold it, or find no first facet; QuickHull then gives the hull.
    const T floor = std::max(epsilon, RoundingOf(CoordinateScale(input)));
    if (!IsSoundHull(input, triangles, T(4) * floor)) {
        QuickHull<T>::Build(input, triangles, epsilon);
    }
}

template class GiftWrappingHull<float>;
template class GiftWrappingHull<double>;

}  // namespace Kavro
