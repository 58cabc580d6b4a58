#include "ShellWrap/IncrementalHull.h"
#include "ShellWrap/QuickHull.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <vector>

#include "HullCheck.h"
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
    // Below rounding the plane tests are noise, and the hull of nearly flat facets would not close.
    epsilon = std::max(epsilon, RoundingOf(CoordinateScale(points)));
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
    Buffer<u32> pending;
    constexpr u8 kMaxReinsertions = 4;
    std::vector<u8> reinserted(points.size(), 0);
    std::vector<u8> flag(points.size(), 0);
    tsl::robin_map<u64, u32, HullDetail::EdgeHash> edgeCount;
    u32 stamp = 0;
    u32 dead = 0;
    // Alive faces by their directed edges, to find the face beyond a horizon edge.
    tsl::robin_map<u64, u32, HullDetail::EdgeHash> edgeFace;
    auto indexEdges = [&](u32 f) {
        for (u32 k = 0; k < 3; ++k) {
            edgeFace[HullDetail::DirectedEdgeKey(faces[f].vertex(k),
                                                 faces[f].vertex((k + 1) % 3))] = f;
        }
    };
    auto unindexEdges = [&](u32 f) {
        for (u32 k = 0; k < 3; ++k) {
            auto it = edgeFace.find(
                HullDetail::DirectedEdgeKey(faces[f].vertex(k), faces[f].vertex((k + 1) % 3)));
            if (it != edgeFace.end() && it->second == f) {
                edgeFace.erase(it);
            }
        }
    };
    for (u32 f = 0; f < faces.size(); ++f) {
        indexEdges(f);
    }

    auto findHorizon = [&] {
        edgeCount.clear();
        for (u32 f : visible) {
            for (u32 k = 0; k < 3; ++k) {
                ++edgeCount[HullDetail::EdgeKey(faces[f].vertex(k), faces[f].vertex((k + 1) % 3))];
            }
        }
        // Edges of exactly one visible face form the horizon, each in its face's direction.
        horizon.clear();
        for (u32 f : visible) {
            for (u32 k = 0; k < 3; ++k) {
                const u32 from = faces[f].vertex(k), to = faces[f].vertex((k + 1) % 3);
                if (edgeCount[HullDetail::EdgeKey(from, to)] == 1) {
                    horizon.push_back({from, to});
                }
            }
        }
    };
    // True when the face (from, to, point) would face the interior: the point lies behind the
    // horizon edge, so the face beyond that edge has to go as well.
    auto foldsOver = [&](const Edge& edge, u32 point) {
        const Vector<3, T>& a = points[edge.from];
        const Vector<3, T> n = (points[edge.to] - a).cross(points[point] - a);
        return n.dot(simplex->centroid) - n.dot(a) > T(0);
    };

    auto insert = [&](u32 i) {
        stamp += 2;
        visible.clear();
        for (u32 f = 0; f < faces.size(); ++f) {
            if (faces[f].alive && !faces[f].isBelow(points[i])) {
                faces[f].mark = stamp;
                visible.push_back(f);
            }
        }
        if (visible.empty()) {
            return;
        }
        const Buffer<u32> found = visible;
        findHorizon();
        // Each round takes in at least one more face, so this ends.
        for (;;) {
            bool grown = false;
            for (const Edge& edge : horizon) {
                if (!foldsOver(edge, i)) {
                    continue;
                }
                const auto beyond = edgeFace.find(HullDetail::DirectedEdgeKey(edge.to, edge.from));
                if (beyond != edgeFace.end() && faces[beyond->second].alive &&
                    faces[beyond->second].mark != stamp) {
                    faces[beyond->second].mark = stamp;
                    visible.push_back(beyond->second);
                    grown = true;
                }
            }
            if (!grown) {
                break;
            }
            std::sort(visible.begin(), visible.end());
            findHorizon();
        }
        if (horizon.empty()) {
            // Growing swallowed the hull: keep the faces as they were found.
            for (u32 f : visible) {
                faces[f].mark = 0;
            }
            visible = found;
            findHorizon();
        } else if (visible.size() > found.size()) {
            // Corners that leave the hull with the added faces are inserted again.
            for (const Edge& edge : horizon) {
                flag[edge.from] = flag[edge.to] = 1;
            }
            for (u32 f : visible) {
                if (std::find(found.begin(), found.end(), f) != found.end()) {
                    continue;
                }
                for (u32 k = 0; k < 3; ++k) {
                    const u32 v = faces[f].vertex(k);
                    if (v != i && flag[v] == 0 && reinserted[v] < kMaxReinsertions) {
                        ++reinserted[v];
                        flag[v] = 1;
                        pending.push_back(v);
                    }
                }
            }
            for (u32 f : visible) {
                for (u32 k = 0; k < 3; ++k) {
                    flag[faces[f].vertex(k)] = 0;
                }
            }
        }
        for (u32 f : visible) {
            faces[f].alive = false;
            unindexEdges(f);
        }
        dead += visible.size();
        for (const Edge& edge : horizon) {
            faces.push_back(
                HullDetail::MakeFace(points, edge.from, edge.to, i, simplex->centroid, epsilon));
            indexEdges(faces.size() - 1);
        }
    };

    for (u32 i = 0; i < points.size(); ++i) {
        if (used[i]) {
            continue;
        }
        insert(i);
        used[i] = true;
        while (!pending.empty()) {
            const u32 v = pending.back();
            pending.pop_back();
            insert(v);
        }
        if (dead > faces.size() / 2 && dead > 256) {
            // Drop dead faces, keeping the order of the others.
            faces.removeIf([](const HullFace<T>& face) { return !face.alive; });
            dead = 0;
            edgeFace.clear();
            for (u32 f = 0; f < faces.size(); ++f) {
                indexEdges(f);
            }
        }
    }
    for (const HullFace<T>& face : faces) {
        if (face.alive) {
            triangles.push_back({face.a, face.b, face.c});
        }
    }
    // Points added one by one on nearly flat facets can leave folds and faces without area;
    // QuickHull then gives the hull.
    if (!IsSoundHull(points, triangles, T(4) * epsilon)) {
        QuickHull<T>::Build(points, triangles, epsilon);
    }
}

template class IncrementalHull<float>;
template class IncrementalHull<double>;

}  // namespace Kavro
