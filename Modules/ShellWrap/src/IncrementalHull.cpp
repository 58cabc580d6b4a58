#include "ShellWrap/IncrementalHull.h"

#include <tsl/robin_map.h>

#include <vector>

#include "HullDegeneracy.h"
#include "HullFace.h"

namespace Kavro {

template <class T>
void IncrementalHull<T>::Build(const Buffer<Vector<3, T>>& points,
                               Buffer<Vector<3, unsigned int>>& triangles, T epsilon) {
    using HullDetail::HullFace;
    triangles.clear();
    if (points.size() < 4 || !AllPointsFinite(points)) {
        return;
    }
    const auto simplex = HullDetail::FindInitialSimplex(points, epsilon);
    if (!simplex) {
        return;
    }
    Buffer<HullFace<T>> faces;
    HullDetail::AddSimplexFaces(points, *simplex, epsilon, faces);
    std::vector<bool> used(points.size(), false);
    for (u32 v : simplex->vertices) {
        used[v] = true;
    }

    struct Edge {
        u32 from, to;
    };
    Buffer<u32> visible;
    Buffer<Edge> horizon;
    tsl::robin_map<u64, u32, HullDetail::EdgeHash> edgeCount;
    for (u32 i = 0; i < points.size(); ++i) {
        if (used[i]) {
            continue;
        }
        visible.clear();
        for (u32 f = 0; f < faces.size(); ++f) {
            if (faces[f].alive && !faces[f].isBelow(points[i])) {
                visible.push_back(f);
            }
        }
        if (visible.empty()) {
            continue;
        }
        // Edges of exactly one visible face form the horizon, each in its face's direction.
        edgeCount.clear();
        for (u32 f : visible) {
            for (u32 k = 0; k < 3; ++k) {
                ++edgeCount[HullDetail::EdgeKey(faces[f].vertex(k), faces[f].vertex((k + 1) % 3))];
            }
        }
        horizon.clear();
        for (u32 f : visible) {
            for (u32 k = 0; k < 3; ++k) {
                const u32 from = faces[f].vertex(k), to = faces[f].vertex((k + 1) % 3);
                if (edgeCount[HullDetail::EdgeKey(from, to)] == 1) {
                    horizon.push_back({from, to});
                }
            }
            faces[f].alive = false;
        }
        for (const Edge& edge : horizon) {
            faces.push_back(
                HullDetail::MakeFace(points, edge.from, edge.to, i, simplex->centroid, epsilon));
        }
        used[i] = true;
    }
    for (const HullFace<T>& face : faces) {
        if (face.alive) {
            triangles.push_back({face.a, face.b, face.c});
        }
    }
}

template class IncrementalHull<float>;
template class IncrementalHull<double>;

}  // namespace Kavro
