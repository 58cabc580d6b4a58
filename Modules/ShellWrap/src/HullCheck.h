#pragma once

#include <tsl/robin_map.h>

#include "HullFace.h"
#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"

namespace Kavro {

// True when the triangles form a closed convex hull of the points: every directed edge once
// with its reverse once, no triangle without area, and no point more than `slack` above the
// plane of any triangle. Cost: one pass over the points per triangle.
template <class T>
bool IsSoundHull(const Buffer<Vector<3, T>>& points,
                 const Buffer<Vector<3, unsigned int>>& triangles, T slack) {
    if (triangles.size() < 4) {
        return false;
    }
    tsl::robin_map<u64, u32, HullDetail::EdgeHash> edges;
    for (const auto& t : triangles) {
        for (u32 k = 0; k < 3; ++k) {
            if (++edges[HullDetail::DirectedEdgeKey(t[k], t[(k + 1) % 3])] > 1) {
                return false;
            }
        }
    }
    for (const auto& [key, count] : edges) {
        if (!edges.contains((key >> 32) | (key << 32))) {
            return false;
        }
    }
    for (const auto& t : triangles) {
        const Vector<3, T>& a = points[t[0]];
        const Vector<3, T> n = (points[t[1]] - a).cross(points[t[2]] - a);
        const T length = n.magnitude();
        if (!(length > T(0))) {
            return false;
        }
        const T limit = n.dot(a) + slack * length;
        for (const Vector<3, T>& p : points) {
            if (n.dot(p) > limit) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace Kavro
