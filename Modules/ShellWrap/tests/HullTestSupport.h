/*
 * Provides shared helpers for the hull tests. They build and convert point buffers, and generate
 * random clouds that repeat for the same seed. They also check triangle output for signed volume,
 * the vertices used, closure and convexity. QhullOf computes an independent hull with the qhull
 * library for comparison.
 */
#pragma once

#include <gtest/gtest.h>

#include <libqhull_r/qhull_ra.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"

namespace Kavro::Test {

using Triangles = Buffer<Vector<3, unsigned int>>;

template <class T>
Buffer<Vector<3, T>> MakePoints(std::initializer_list<Vector3d> list) {
    Buffer<Vector<3, T>> points;
    for (const Vector3d& p : list) {
        points.push_back(Vector<3, T>(p));
    }
    return points;
}

inline Buffer<Vector3d> CubeCorners(double size = 1.0) {
    Buffer<Vector3d> points;
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z. For example, i = 5 (binary 101)
        // gives (size, 0, size).
        points.push_back({(i & 1) * size, ((i >> 1) & 1) * size, ((i >> 2) & 1) * size});
    }
    return points;
}

template <class T, class U>
Buffer<Vector<3, T>> Convert(const Buffer<Vector<3, U>>& points) {
    Buffer<Vector<3, T>> out;
    for (const Vector<3, U>& p : points) {
        out.push_back(Vector<3, T>(p));
    }
    return out;
}

enum class Cloud { UniformCube, SphereSurface, Clustered };

inline Buffer<Vector3d> RandomCloud(Cloud kind, u32 count, u32 seed) {
    // A fixed seed makes each cloud repeatable. The five centres are always drawn first, so every
    // kind starts its points after those 15 draws.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Buffer<Vector3d> points;
    Buffer<Vector3d> centres;
    for (int i = 0; i < 5; ++i) {
        centres.push_back({uniform(rng) * 10, uniform(rng) * 10, uniform(rng) * 10});
    }
    for (u32 i = 0; i < count; ++i) {
        switch (kind) {
            case Cloud::UniformCube:
                points.push_back({uniform(rng), uniform(rng), uniform(rng)});
                break;
            case Cloud::SphereSurface:
                // Normalising a 3D Gaussian sample gives a direction uniform over the sphere, here
                // scaled to radius 3.
                points.push_back(Vector3d(normal(rng), normal(rng), normal(rng)).normalized() *
                                 3.0);
                break;
            case Cloud::Clustered:
                // Points go to the five centres in turn and scatter around each with a standard
                // deviation of 0.5.
                points.push_back(centres[i % centres.size()] +
                                 Vector3d(normal(rng), normal(rng), normal(rng)) * 0.5);
                break;
        }
    }
    return points;
}

// Signed volume enclosed by the triangles (positive when they face outward).
template <class T>
double MeshVolume(const Buffer<Vector<3, T>>& points, const Triangles& triangles) {
    // Sums the signed volumes of the tetrahedra formed by the origin and each triangle, working in
    // double.
    double volume = 0.0;
    for (const auto& t : triangles) {
        const Vector3d a(points[t[0]]), b(points[t[1]]), c(points[t[2]]);
        volume += a.dot(b.cross(c)) / 6.0;
    }
    return volume;
}

inline std::set<u32> UsedVertices(const Triangles& triangles) {
    std::set<u32> used;
    for (const auto& t : triangles) {
        used.insert({t[0], t[1], t[2]});
    }
    return used;
}

// Every directed edge has exactly one partner in the opposite direction.
inline bool IsClosedManifold(const Triangles& triangles) {
    // Each directed edge must occur once and its reverse once. An empty list gives false.
    std::map<std::pair<u32, u32>, int> edges;
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            ++edges[{t[k], t[(k + 1) % 3]}];
        }
    }
    for (const auto& [edge, count] : edges) {
        auto it = edges.find({edge.second, edge.first});
        if (count != 1 || it == edges.end() || it->second != 1) {
            return false;
        }
    }
    return !triangles.empty();
}

// No point lies more than `tolerance` above the plane of any triangle.
template <class T>
bool AllPointsBelowFaces(const Buffer<Vector<3, T>>& points, const Triangles& triangles,
                         double tolerance) {
    for (const auto& t : triangles) {
        const Vector3d a(points[t[0]]), b(points[t[1]]), c(points[t[2]]);
        // Normalising the normal makes the tolerance an actual distance.
        const Vector3d n = (b - a).cross(c - a).normalized();
        for (const auto& p : points) {
            if (n.dot(Vector3d(p) - a) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

// The hull as qhull's library computes it: its vertex indices and its volume.
struct QhullResult {
    std::set<u32> vertices;
    double volume = 0.0;
    // Stays false when qhull reports an error. vertices and volume are then left empty and 0.
    bool ok = false;
};

inline QhullResult QhullOf(const Buffer<Vector3d>& points) {
    std::vector<coordT> coords;
    for (const auto& p : points) {
        // Flattens the points to x, y, z triples. A qhull point id is therefore the point's index
        // in points.
        coords.insert(coords.end(), {p.x(), p.y(), p.z()});
    }
    QhullResult result;
    qhT qhData;
    qhT* qh = &qhData;
    qh_zero(qh, stderr);
    char command[] = "qhull Qt";
    // Passing False tells qhull not to free coords. The vector keeps ownership of the coordinates.
    const int code =
        qh_new_qhull(qh, 3, int(points.size()), coords.data(), False, command, nullptr, stderr);
    if (code == 0) {
        vertexT* vertex;
        FORALLvertices {
            result.vertices.insert(u32(qh_pointid(qh, vertex->point)));
        }
        // totvol is filled in by qh_getarea, so it is read only after this call.
        qh_getarea(qh, qh->facet_list);
        result.volume = qh->totvol;
        result.ok = true;
    }
    // The results are copied into result before qhull's memory is released.
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    return result;
}

}  // namespace Kavro::Test
