#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"

namespace Kavro::HullDetail {

constexpr u32 kNoIndex = 0xFFFFFFFFu;

// An undirected edge: the smaller index in the low 32 bits, the larger in the high 32 bits.
inline u64 EdgeKey(u32 a, u32 b) noexcept {
    return a < b ? (u64(a) | (u64(b) << 32)) : (u64(b) | (u64(a) << 32));
}
// A directed edge (first, second).
inline u64 DirectedEdgeKey(u32 first, u32 second) noexcept {
    return u64(first) | (u64(second) << 32);
}

struct EdgeHash {
    std::size_t operator()(u64 key) const noexcept {
        return std::size_t((key & 0xFFFFFFFFu) * 73856093ull ^ (key >> 32) * 19349663ull);
    }
};

// One hull triangle with its plane. The normal is (pb - pa) x (pc - pa), not normalised, and
// d = n . pa; `tolerance` is epsilon * |n|, so that n . p - d > tolerance means "more than
// epsilon above the plane" whatever the size of the face.
template <class T>
struct HullFace {
    u32 a = 0, b = 0, c = 0;
    Vector<3, T> n;
    T d = T(0);
    Buffer<u32> outside;  // points above this face (Quickhull)
    u32 farthest = 0;     // position of the farthest point in `outside`
    T farthestDistance = T(0);
    bool alive = true;
    T tolerance = T(0);
    std::array<u32, 3> neighbor{kNoIndex, kNoIndex, kNoIndex};  // across a-b, b-c, c-a
    u32 mark = 0;                                               // visit stamp (Quickhull)

    T distance(const Vector<3, T>& p) const noexcept { return n.dot(p) - d; }
    bool isBelow(const Vector<3, T>& p) const noexcept { return !(distance(p) > tolerance); }
    u32 vertex(u32 k) const noexcept { return k == 0 ? a : (k == 1 ? b : c); }
    // Slot of the undirected edge {u, v}, or kNoIndex.
    u32 edgeSlot(u32 u, u32 v) const noexcept {
        for (u32 k = 0; k < 3; ++k) {
            const u32 p = vertex(k), q = vertex((k + 1) % 3);
            if ((p == u && q == v) || (p == v && q == u)) {
                return k;
            }
        }
        return kNoIndex;
    }
};

// The face (a, b, c), turned to (a, c, b) when its normal points towards `interior`.
template <class T>
HullFace<T> MakeFace(const Buffer<Vector<3, T>>& points, u32 a, u32 b, u32 c,
                     const Vector<3, T>& interior, T epsilon) {
    HullFace<T> face;
    face.a = a;
    face.b = b;
    face.c = c;
    face.n = (points[b] - points[a]).cross(points[c] - points[a]);
    face.d = face.n.dot(points[a]);
    if (face.n.dot(interior) - face.d > T(0)) {
        std::swap(face.b, face.c);
        face.n = -face.n;
        face.d = face.n.dot(points[a]);
    }
    face.tolerance = epsilon * face.n.magnitude();
    return face;
}

template <class T>
struct InitialSimplex {
    std::array<u32, 4> vertices{};
    Vector<3, T> centroid;
};

// Four points spanning a volume: the farthest pair of axis extremes, the point farthest from
// their line and the point farthest from the plane of the three. Ties go to the lowest index.
template <class T>
std::optional<InitialSimplex<T>> FindInitialSimplex(const Buffer<Vector<3, T>>& points, T epsilon) {
    const u32 count = points.size();
    if (count < 4) {
        return std::nullopt;
    }
    std::array<u32, 3> minIndex{0, 0, 0}, maxIndex{0, 0, 0};
    for (u32 i = 1; i < count; ++i) {
        for (u32 axis = 0; axis < 3; ++axis) {
            if (points[i][axis] < points[minIndex[axis]][axis]) {
                minIndex[axis] = i;
            }
            if (points[i][axis] > points[maxIndex[axis]][axis]) {
                maxIndex[axis] = i;
            }
        }
    }
    u32 chosen = 0;
    T span = (points[maxIndex[0]] - points[minIndex[0]]).magnitudeSquared();
    for (u32 axis = 1; axis < 3; ++axis) {
        const T s = (points[maxIndex[axis]] - points[minIndex[axis]]).magnitudeSquared();
        if (s > span) {
            span = s;
            chosen = axis;
        }
    }
    if (span <= epsilon * epsilon) {
        return std::nullopt;
    }
    const u32 e = minIndex[chosen], f = maxIndex[chosen];
    const Vector<3, T> line = points[f] - points[e];

    u32 v = kNoIndex;
    T widest = T(0);
    for (u32 l = 0; l < count; ++l) {
        if (l == e || l == f) {
            continue;
        }
        const T w = line.cross(points[l] - points[e]).magnitudeSquared();
        if (v == kNoIndex || w > widest) {
            widest = w;
            v = l;
        }
    }
    if (v == kNoIndex || widest <= epsilon * epsilon * line.magnitudeSquared()) {
        return std::nullopt;
    }
    const Vector<3, T> normal = line.cross(points[v] - points[e]);

    u32 w = kNoIndex;
    T height = T(0), signedHeight = T(0);
    for (u32 m = 0; m < count; ++m) {
        if (m == e || m == f || m == v) {
            continue;
        }
        const T s = normal.dot(points[m] - points[e]);
        if (w == kNoIndex || std::abs(s) > height) {
            height = std::abs(s);
            signedHeight = s;
            w = m;
        }
    }
    if (w == kNoIndex || height <= epsilon * normal.magnitude()) {
        return std::nullopt;
    }
    InitialSimplex<T> simplex;
    simplex.vertices =
        signedHeight > T(0) ? std::array<u32, 4>{e, v, f, w} : std::array<u32, 4>{e, f, v, w};
    simplex.centroid = (points[e] + points[f] + points[v] + points[w]) / T(4);
    return simplex;
}

// The four faces of the simplex, in their fixed order, linked to each other.
template <class T>
void AddSimplexFaces(const Buffer<Vector<3, T>>& points, const InitialSimplex<T>& simplex,
                     T epsilon, Buffer<HullFace<T>>& faces) {
    const auto& s = simplex.vertices;
    const std::array<std::array<u32, 3>, 4> order{
        {{s[0], s[1], s[2]}, {s[0], s[1], s[3]}, {s[0], s[2], s[3]}, {s[1], s[2], s[3]}}};
    const u32 first = faces.size();
    for (const auto& t : order) {
        faces.push_back(MakeFace(points, t[0], t[1], t[2], simplex.centroid, epsilon));
    }
    for (u32 i = first; i < first + 4; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 p = faces[i].vertex(k), q = faces[i].vertex((k + 1) % 3);
            for (u32 j = first; j < first + 4; ++j) {
                if (j != i && faces[j].edgeSlot(p, q) != kNoIndex) {
                    faces[i].neighbor[k] = j;
                }
            }
        }
    }
}

}  // namespace Kavro::HullDetail
