#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "Scenia/MeshDefinition.h"

namespace Kavro::Test {

using Box = std::array<double, 6>;  // min x y z, max x y z

// An outward box over 8 shared corners (bottom ring counter-clockwise, then the top ring).
inline MeshDefinition CubeMesh(const Box& b) {
    MeshDefinition mesh;
    for (int i = 0; i < 8; ++i) {
        const int x = ((i & 1) ^ ((i >> 1) & 1));
        const int y = (i >> 1) & 1;
        const int z = (i >> 2) & 1;
        mesh.vertices.emplace_back(x ? b[3] : b[0], y ? b[4] : b[1], z ? b[5] : b[2]);
    }
    const u32 tris[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                             {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& t : tris) {
        mesh.triangles.emplace_back(t[0], t[1], t[2]);
    }
    return mesh;
}

// A cube with an n x n grid per face (12 n^2 triangles), corners `half` from the centre along
// each axis, or with `onSphere` pushed onto the sphere of radius `half`.
inline MeshDefinition GridCubeMesh(int n, const Vector3d& centre, double half, bool onSphere) {
    MeshDefinition mesh;
    std::map<std::tuple<int, int, int>, u32> index;
    const auto vertex = [&](int i, int j, int k) {
        auto [it, inserted] = index.try_emplace({i, j, k}, mesh.vertices.size());
        if (inserted) {
            const Vector3d p(2.0 * i / n - 1.0, 2.0 * j / n - 1.0, 2.0 * k / n - 1.0);
            const double scale =
                onSphere ? half / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) : half;
            mesh.vertices.push_back(centre + p * scale);
        }
        return it->second;
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    const auto at = [&](int u, int v) {
                        int c[3];
                        c[axis] = side * n;
                        c[(axis + 1) % 3] = u;
                        c[(axis + 2) % 3] = v;
                        return vertex(c[0], c[1], c[2]);
                    };
                    const u32 p00 = at(a, b), p10 = at(a + 1, b), p11 = at(a + 1, b + 1),
                              p01 = at(a, b + 1);
                    if (side == 1) {
                        mesh.triangles.emplace_back(p00, p10, p11);
                        mesh.triangles.emplace_back(p00, p11, p01);
                    } else {
                        mesh.triangles.emplace_back(p00, p11, p10);
                        mesh.triangles.emplace_back(p00, p01, p11);
                    }
                }
            }
        }
    }
    return mesh;
}

// A sphere projected from a cube with an n x n grid per face (12 n^2 triangles).
inline MeshDefinition SphereMesh(int n, const Vector3d& centre, double radius) {
    return GridCubeMesh(n, centre, radius, true);
}

// An axis-aligned box of side 2 * half with an n x n grid per face (12 n^2 triangles).
inline MeshDefinition GridBoxMesh(int n, const Vector3d& centre, double half) {
    return GridCubeMesh(n, centre, half, false);
}

// A latitude-longitude sphere: `segments` around, segments / 2 bands, outward.
inline MeshDefinition UvSphereMesh(const Vector3d& centre, double radius, int segments) {
    MeshDefinition mesh;
    const int bands = segments / 2;
    mesh.vertices.push_back(centre + Vector3d(0, 0, radius));
    mesh.vertices.push_back(centre - Vector3d(0, 0, radius));
    for (int i = 1; i < bands; ++i) {
        const double theta = M_PI * i / bands;
        for (int j = 0; j < segments; ++j) {
            const double phi = 2 * M_PI * j / segments;
            mesh.vertices.push_back(centre + Vector3d(std::sin(theta) * std::cos(phi),
                                                      std::sin(theta) * std::sin(phi),
                                                      std::cos(theta)) *
                                                 radius);
        }
    }
    const auto at = [&](int band, int j) { return u32(2 + (band - 1) * segments + j % segments); };
    for (int j = 0; j < segments; ++j) {
        mesh.triangles.emplace_back(0, at(1, j), at(1, j + 1));
        mesh.triangles.emplace_back(1, at(bands - 1, j + 1), at(bands - 1, j));
    }
    for (int i = 1; i + 1 < bands; ++i) {
        for (int j = 0; j < segments; ++j) {
            mesh.triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    return mesh;
}

// A closed cylinder of `segments` sides from `from` to `to` along the given axis (0 x, 1 y,
// 2 z), its axis through `centre` (the other two coordinates), outward.
inline MeshDefinition CylinderMesh(int axis, double from, double to, const Vector3d& centre,
                                   double radius, int segments) {
    MeshDefinition mesh;
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    const auto point = [&](double t, double du, double dv) {
        Vector3d p = centre;
        p[axis] = t;
        p[u] += du;
        p[v] += dv;
        return p;
    };
    for (int j = 0; j < segments; ++j) {
        const double phi = 2 * M_PI * j / segments;
        mesh.vertices.push_back(point(from, radius * std::cos(phi), radius * std::sin(phi)));
        mesh.vertices.push_back(point(to, radius * std::cos(phi), radius * std::sin(phi)));
    }
    const u32 bottom = mesh.vertices.size();
    mesh.vertices.push_back(point(from, 0, 0));
    mesh.vertices.push_back(point(to, 0, 0));
    for (int j = 0; j < segments; ++j) {
        const u32 a0 = 2 * j, a1 = 2 * ((j + 1) % segments), b0 = a0 + 1, b1 = a1 + 1;
        mesh.triangles.emplace_back(a0, a1, b1);
        mesh.triangles.emplace_back(a0, b1, b0);
        mesh.triangles.emplace_back(bottom, a1, a0);
        mesh.triangles.emplace_back(bottom + 1, b0, b1);
    }
    return mesh;
}

// A dozen overlapping spheres and cylinders of 48 segments, the parts of a curved model (about
// 15k triangles in all); the first part is the central sphere.
inline std::vector<MeshDefinition> CurvedModelParts() {
    std::vector<MeshDefinition> parts;
    parts.push_back(UvSphereMesh(Vector3d(0, 0, 0), 10, 48));
    for (int i = 0; i < 5; ++i) {
        const double angle = 1.25 * i;
        parts.push_back(
            UvSphereMesh(Vector3d(16 * std::cos(angle), 16 * std::sin(angle), 2.0 * i), 6 + i, 48));
    }
    for (int i = 0; i < 6; ++i) {
        parts.push_back(CylinderMesh(i % 3, -24, 24,
                                     Vector3d(-9 + 3.5 * i, 7 - 2.5 * i, 1.5 * i - 4), 2.5, 48));
    }
    return parts;
}

// The mesh moved by `offset`.
inline MeshDefinition Moved(MeshDefinition mesh, const Vector3d& offset) {
    for (Vector3d& v : mesh.vertices) {
        v = v + offset;
    }
    return mesh;
}

// Two meshes in one (indices of the second shifted).
inline MeshDefinition Joined(MeshDefinition a, const MeshDefinition& b) {
    const u32 offset = a.vertices.size();
    a.vertices.append(b.vertices);
    for (const auto& t : b.triangles) {
        a.triangles.emplace_back(t[0] + offset, t[1] + offset, t[2] + offset);
    }
    return a;
}

inline double MeshVolume(const MeshDefinition& mesh) {
    double v = 0.0;
    for (const auto& t : mesh.triangles) {
        const Vector3d& a = mesh.vertices[t[0]];
        const Vector3d& b = mesh.vertices[t[1]];
        const Vector3d& c = mesh.vertices[t[2]];
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
             a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v / 6.0;
}

// Every undirected edge used by exactly two triangles.
inline bool MeshIsClosed(const MeshDefinition& mesh) {
    std::map<std::pair<u32, u32>, int> uses;
    for (const auto& t : mesh.triangles) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = t[k];
            const u32 b = t[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    return !uses.empty() &&
           std::all_of(uses.begin(), uses.end(), [](const auto& e) { return e.second == 2; });
}

inline Box MeshBounds(const MeshDefinition& mesh) {
    Box b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (const Vector3d& v : mesh.vertices) {
        for (u32 a = 0; a < 3; ++a) {
            b[a] = std::min(b[a], v[a]);
            b[3 + a] = std::max(b[3 + a], v[a]);
        }
    }
    return b;
}

}  // namespace Kavro::Test
