/*
 * Provides slow reference versions of QuickHull, incremental insertion and gift wrapping, which
 * the tests compare face for face against the real builders. QuickHull and the incremental builder
 * share one scheme. Simplex picks four starting points, and MakeFace orients each triangle away
 * from their centroid. Replace swaps the faces a new point can see for a fan of faces on their
 * horizon. Faces are never erased, only marked dead, so indices stay stable and Alive returns the
 * live faces in the order they were made. Gift wrapping instead walks from edge to edge with a
 * stack, finding each neighbouring face with ThirdPoint.
 */
#pragma once

// Plain, slow restatements of the three builders, step by step and without any of the shortcuts
// the real builders take (neighbour walks, compaction, facet merging, repairs). For points in
// general position the real builders must give exactly these triangles in exactly this order.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"

namespace Kavro::Test::Reference {

using Tri = std::array<u32, 3>;

// n is the unnormalised normal, and d is its dot product with vertex a, so n.dot(p) - d is the
// distance above the face scaled by |n|. outside holds point indices, but farthest is a position
// within outside, not a point index.
template <class T>
struct Face {
    u32 a, b, c;
    Vector<3, T> n;
    T d;
    std::vector<u32> outside;
    u32 farthest = 0;
    T farthestDistance = T(0);
    bool alive = true;
};

template <class T>
Face<T> MakeFace(const Buffer<Vector<3, T>>& p, u32 a, u32 b, u32 c, const Vector<3, T>& q) {
    // The cross product's length is twice the triangle's area, and the test threshold is later
    // scaled by that length.
    Face<T> face{a, b, c, (p[b] - p[a]).cross(p[c] - p[a]), T(0), {}, 0, T(0), true};
    face.d = face.n.dot(p[a]);
    // If q lies above the face, swapping b and c reverses the winding, so the normal then points
    // away from q. Given the centroid, this makes every face point outward.
    if (face.n.dot(q) - face.d > T(0)) {
        std::swap(face.b, face.c);
        face.n = -face.n;
        face.d = face.n.dot(p[a]);
    }
    return face;
}

// Signed distance above the face, more than epsilon (scaled by |n|) counts as above.
template <class T>
bool Above(const Face<T>& f, const Vector<3, T>& p, T epsilon) {
    return f.n.dot(p) - f.d > epsilon * f.n.magnitude();
}

// Returns false for fewer than 4 points, or for points within eps of a point, a line or a plane.
// Otherwise it fills s and the centroid of the four points. Example: for (0,0,0), (1,0,0), (0,1,0)
// and (0,0,1), all extents tie and axis 0 wins, giving e = 0 and f = 1. Then v = 2, since point 3
// only ties it, and m = (0,0,1). Then w = 3 with a signed height of 1, so s = {0, 2, 1, 3}.
template <class T>
bool Simplex(const Buffer<Vector<3, T>>& p, T eps, std::array<u32, 4>& s, Vector<3, T>& centroid) {
    const u32 n = p.size();
    if (n < 4) {
        return false;
    }
    u32 lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (u32 i = 0; i < n; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            if (p[i][k] < p[lo[k]][k])
                lo[k] = i;
            if (p[i][k] > p[hi[k]][k])
                hi[k] = i;
        }
    }
    // Squared length of the segment between each axis's lowest and highest point. The strict
    // comparisons below send ties to the earlier axis.
    T dx = (p[hi[0]] - p[lo[0]]).magnitudeSquared(), dy = (p[hi[1]] - p[lo[1]]).magnitudeSquared(),
      dz = (p[hi[2]] - p[lo[2]]).magnitudeSquared();
    u32 axis = 0;
    T best = dx;
    if (dy > dx) {
        axis = 1;
        best = dy;
    }
    if (dz > std::max(dx, dy)) {
        axis = 2;
        best = dz;
    }
    if (best <= eps * eps) {
        return false;
    }
    const u32 e = lo[axis], f = hi[axis];
    const Vector<3, T> line = p[f] - p[e];
    u32 v = 0xFFFFFFFFu;
    T wide = T(0);
    for (u32 l = 0; l < n; ++l) {
        if (l == e || l == f)
            continue;
        // |line x (p - e)|^2 equals |line|^2 times the squared distance of p from the line. The
        // test below therefore rejects v when that distance is at most eps.
        const T w = line.cross(p[l] - p[e]).magnitudeSquared();
        if (v == 0xFFFFFFFFu || w > wide) {
            v = l;
            wide = w;
        }
    }
    if (v == 0xFFFFFFFFu || wide <= eps * eps * line.magnitudeSquared()) {
        return false;
    }
    const Vector<3, T> m = line.cross(p[v] - p[e]);
    u32 w = 0xFFFFFFFFu;
    T high = T(0), signedHigh = T(0);
    for (u32 k = 0; k < n; ++k) {
        if (k == e || k == f || k == v)
            continue;
        // Signed height above the plane through e, f and v, scaled by |m|. The largest absolute
        // height wins, with the first index winning ties.
        const T s = m.dot(p[k] - p[e]);
        if (w == 0xFFFFFFFFu || std::abs(s) > high) {
            w = k;
            high = std::abs(s);
            signedHigh = s;
        }
    }
    if (w == 0xFFFFFFFFu || high <= eps * m.magnitude()) {
        return false;
    }
    s = signedHigh > T(0) ? std::array<u32, 4>{e, v, f, w} : std::array<u32, 4>{e, f, v, w};
    centroid = (p[e] + p[f] + p[v] + p[w]) / T(4);
    return true;
}

template <class T>
void AssignOutside(const Buffer<Vector<3, T>>& p, T eps, std::vector<Face<T>>& faces, u32 first,
                   std::vector<u32> candidates) {
    // Each candidate goes to the first face, from index first onward, that it lies more than eps
    // above. Points claimed by no face are treated as inside and dropped.
    for (u32 i = first; i < faces.size(); ++i) {
        Face<T>& f = faces[i];
        f.outside.clear();
        f.farthest = 0;
        f.farthestDistance = T(0);
        std::vector<u32> rest;
        for (u32 c : candidates) {
            const T dist = f.n.dot(p[c]) - f.d;
            if (dist > eps * f.n.magnitude()) {
                // farthestDistance starts at 0, and every accepted dist is above eps * |n|, so the
                // first outside point always becomes the farthest. A later point replaces it only
                // if it is strictly farther.
                if (dist > f.farthestDistance) {
                    f.farthestDistance = dist;
                    f.farthest = f.outside.size();
                }
                f.outside.push_back(c);
            } else {
                rest.push_back(c);
            }
        }
        candidates.swap(rest);
    }
}

inline u64 Key(u32 a, u32 b) {
    // Order-free edge key with the smaller index in the low half. Key(5, 2) == Key(2, 5) == 2 | (5
    // << 32).
    return a < b ? (u64(a) | (u64(b) << 32)) : (u64(b) | (u64(a) << 32));
}

// Finds the horizon of the visible faces, kills them and adds one face per horizon edge.
template <class T>
void Replace(const Buffer<Vector<3, T>>& p, std::vector<Face<T>>& faces,
             const std::vector<u32>& visible, u32 eye, const Vector<3, T>& centroid) {
    // An edge shared by two visible faces is counted twice and lies inside the visible region. An
    // edge counted once lies on the horizon. New faces are appended in visible-face order and then
    // edge order, with MakeFace fixing their orientation.
    std::map<u64, int> count;
    for (u32 f : visible) {
        const Tri t{faces[f].a, faces[f].b, faces[f].c};
        for (u32 k = 0; k < 3; ++k)
            ++count[Key(t[k], t[(k + 1) % 3])];
    }
    std::vector<std::pair<u32, u32>> horizon;
    for (u32 f : visible) {
        const Tri t{faces[f].a, faces[f].b, faces[f].c};
        for (u32 k = 0; k < 3; ++k) {
            if (count[Key(t[k], t[(k + 1) % 3])] == 1)
                horizon.push_back({t[k], t[(k + 1) % 3]});
        }
        faces[f].alive = false;
        // Dropping the outside lists here is why callers must gather those points before calling
        // Replace.
        faces[f].outside.clear();
    }
    for (const auto& [a, b] : horizon)
        faces.push_back(MakeFace(p, a, b, eye, centroid));
}

template <class T>
std::vector<Tri> Alive(const std::vector<Face<T>>& faces) {
    std::vector<Tri> out;
    for (const auto& f : faces)
        if (f.alive)
            out.push_back({f.a, f.b, f.c});
    return out;
}

// Always works on the lowest-index live face that still has outside points, and uses its farthest
// point as the eye. The visible faces come from a scan over every live face, not from a walk over
// neighbours.
template <class T>
std::vector<Tri> QuickHull(const Buffer<Vector<3, T>>& p, T eps) {
    std::array<u32, 4> s;
    Vector<3, T> centroid;
    if (!Simplex(p, eps, s, centroid))
        return {};
    std::vector<Face<T>> faces;
    for (const Tri& t : {Tri{s[0], s[1], s[2]}, Tri{s[0], s[1], s[3]}, Tri{s[0], s[2], s[3]},
                         Tri{s[1], s[2], s[3]}}) {
        faces.push_back(MakeFace(p, t[0], t[1], t[2], centroid));
    }
    std::vector<u32> candidates;
    for (u32 i = 0; i < p.size(); ++i)
        if (std::find(s.begin(), s.end(), i) == s.end())
            candidates.push_back(i);
    AssignOutside(p, eps, faces, 0, candidates);
    for (;;) {
        u32 current = 0xFFFFFFFFu;
        for (u32 i = 0; i < faces.size() && current == 0xFFFFFFFFu; ++i)
            if (faces[i].alive && !faces[i].outside.empty())
                current = i;
        if (current == 0xFFFFFFFFu)
            break;
        const u32 eye = faces[current].outside[faces[current].farthest];
        std::vector<u32> visible;
        for (u32 i = 0; i < faces.size(); ++i)
            if (faces[i].alive && Above(faces[i], p[eye], eps))
                visible.push_back(i);
        if (visible.empty()) {
            // With no face seeing the eye, this face's outside list is emptied so that the loop
            // can move on.
            faces[current].outside.clear();
            continue;
        }
        std::vector<u32> gathered;
        for (u32 f : visible)
            for (u32 q : faces[f].outside)
                if (q != eye)
                    gathered.push_back(q);
        // Faces from this index onward are the ones Replace creates, so only they receive the
        // gathered points.
        const u32 first = faces.size();
        Replace(p, faces, visible, eye, centroid);
        AssignOutside(p, eps, faces, first, gathered);
    }
    return Alive(faces);
}

// Inserts the points in index order. A point that no face sees lies inside and is skipped, and no
// outside lists are kept.
template <class T>
std::vector<Tri> IncrementalHull(const Buffer<Vector<3, T>>& p, T eps) {
    std::array<u32, 4> s;
    Vector<3, T> centroid;
    if (!Simplex(p, eps, s, centroid))
        return {};
    std::vector<Face<T>> faces;
    for (const Tri& t : {Tri{s[0], s[1], s[2]}, Tri{s[0], s[1], s[3]}, Tri{s[0], s[2], s[3]},
                         Tri{s[1], s[2], s[3]}}) {
        faces.push_back(MakeFace(p, t[0], t[1], t[2], centroid));
    }
    for (u32 i = 0; i < p.size(); ++i) {
        if (std::find(s.begin(), s.end(), i) != s.end())
            continue;
        std::vector<u32> visible;
        for (u32 f = 0; f < faces.size(); ++f)
            if (faces[f].alive && Above(faces[f], p[i], eps))
                visible.push_back(f);
        if (!visible.empty())
            Replace(p, faces, visible, i, centroid);
    }
    return Alive(faces);
}

// Gift wrapping with the mended walk: a third point must span an area, the first face is
// recorded as found, each found face queues its reversed edges and marks its own edges done,
// and a face found again is dropped.
template <class T>
u32 ThirdPoint(const Buffer<Vector<3, T>>& p, u32 h, u32 f, T eps) {
    // Returns the first i, in index order, that lies more than eps from the line through h and f
    // and has no other point more than eps above the plane of (h, f, i). The face (h, f, i) then
    // faces outward. Returns 0xFFFFFFFF when no such i exists.
    const Vector<3, T> edge = p[f] - p[h];
    for (u32 i = 0; i < p.size(); ++i) {
        if (i == h || i == f)
            continue;
        const Vector<3, T> n = edge.cross(p[i] - p[h]);
        if (n.magnitudeSquared() <= eps * eps * edge.magnitudeSquared())
            continue;
        bool ok = true;
        for (u32 j = 0; j < p.size() && ok; ++j)
            if (j != h && j != f && j != i && n.dot(p[j]) - n.dot(p[h]) > eps * n.magnitude())
                ok = false;
        if (ok)
            return i;
    }
    return 0xFFFFFFFFu;
}

// Starts from a, the lowest point in z, with the first index winning ties. b is chosen to maximise
// the horizontal share of the squared length of a to b, which gives the flattest edge out of a.
// best starts at -2, so the first point more than eps away is always taken, and the negated test
// also skips NaN lengths.
template <class T>
std::vector<Tri> GiftWrappingHull(const Buffer<Vector<3, T>>& p, T eps) {
    const u32 n = p.size();
    if (n <= 3)
        return {};
    u32 a = 0;
    for (u32 i = 1; i < n; ++i)
        if (p[i].z() < p[a].z())
            a = i;
    u32 b = 0xFFFFFFFFu;
    T best = T(-2);
    for (u32 j = 0; j < n; ++j) {
        const Vector<3, T> d = p[j] - p[a];
        const T len = d.magnitudeSquared();
        if (j == a || !(len > eps * eps))
            continue;
        const T flat = (d.x() * d.x() + d.y() * d.y()) / len;
        if (flat > best) {
            best = flat;
            b = j;
        }
    }
    if (b == 0xFFFFFFFFu)
        return {};
    std::vector<Tri> out;
    std::set<std::pair<u32, u32>> processed;
    std::set<Tri> seen;
    std::vector<std::pair<u32, u32>> stack;
    // Each triangle is deduplicated under rotation only. (7,2,5), (2,5,7) and (5,7,2) all reduce
    // to (2,5,7), but the reversed (7,5,2) reduces to (2,7,5) and would be kept. The reversed
    // edges are pushed so that the neighbour across an edge is searched for from that side. The
    // stack is last in, first out, so the push order fixes the output order.
    auto record = [&](u32 x, u32 y, u32 z) {
        const Tri rotations[3] = {{x, y, z}, {y, z, x}, {z, x, y}};
        const Tri canonical = *std::min_element(std::begin(rotations), std::end(rotations));
        if (!seen.insert(canonical).second)
            return;
        out.push_back({x, y, z});
        processed.insert({x, y});
        processed.insert({y, z});
        processed.insert({z, x});
        stack.push_back({y, x});
        stack.push_back({z, y});
        stack.push_back({x, z});
    };
    // If no third point closes a face on the edge (a, b), the edge is tried in the opposite
    // direction before the builder gives up.
    if (const u32 d = ThirdPoint(p, a, b, eps); d != 0xFFFFFFFFu) {
        record(a, b, d);
    } else if (const u32 e = ThirdPoint(p, b, a, eps); e != 0xFFFFFFFFu) {
        record(b, a, e);
    } else {
        return {};
    }
    while (!stack.empty()) {
        const auto [h, f] = stack.back();
        stack.pop_back();
        if (processed.count({h, f}))
            continue;
        // Both directions are marked done before the search, so this edge is never examined again
        // from either side.
        processed.insert({h, f});
        processed.insert({f, h});
        if (const u32 e = ThirdPoint(p, h, f, eps); e != 0xFFFFFFFFu)
            record(h, f, e);
    }
    return out;
}

}  // namespace Kavro::Test::Reference
