/*
 * Converts between the host mesh type and the solid. ToSolid copies positions as floats and
 * computes a weld tolerance. It then lets MeshGL::Merge record vertex welds and builds the solid,
 * whose constructor validates it. FromSolid copies a solid's float mesh back as doubles and
 * empties the target's other lists. StatusName gives the message text of a status, and
 * ComputeEdgeStatistics counts how many triangles use each undirected edge, independently of the
 * solid.
 */
#include "ManifoldConversion.h"

#include "KeyHash.h"

#include <algorithm>
#include <cmath>

#include <tsl/robin_map.h>

namespace Kavro {

CSG::Manifold ToSolid(const MeshDefinition& mesh, double tolerance) {
    CSG::MeshGL gl;
    gl.numProp = 3;
    gl.vertProperties.reserve(std::size_t(mesh.vertices.size()) * 3);
    // The box is taken from the double coordinates before rounding; with no vertices it stays at
    // zero, so the default tolerance becomes 0.
    double lo[3] = {0, 0, 0};
    double hi[3] = {0, 0, 0};
    bool first = true;
    for (const Vector3d& v : mesh.vertices) {
        for (u32 a = 0; a < 3; ++a) {
            gl.vertProperties.push_back(float(v[a]));
            // The first vertex seeds both corners; every later one can only widen them.
            lo[a] = first ? v[a] : std::min(lo[a], v[a]);
            hi[a] = first ? v[a] : std::max(hi[a], v[a]);
        }
        first = false;
    }
    gl.triVerts.reserve(std::size_t(mesh.triangles.size()) * 3);
    for (const Vector<3, u32>& t : mesh.triangles) {
        gl.triVerts.insert(gl.triVerts.end(), {t[0], t[1], t[2]});
    }
    // Example: a box of 3 by 4 by 0 has diagonal 5, so a tolerance of 0 or below becomes 1e-6 * 5
    // = 5e-6.
    if (tolerance > 0.0) {
        gl.tolerance = float(tolerance);
    } else {
        const double dx = hi[0] - lo[0];
        const double dy = hi[1] - lo[1];
        const double dz = hi[2] - lo[2];
        gl.tolerance = float(1e-6 * std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // The return value is ignored: Merge writes no weld pairs when the layout is bad, a coordinate
    // is not finite or nothing lies within tolerance, and the solid's constructor then reports bad
    // input through its status.
    gl.Merge();
    return CSG::Manifold(gl);
}

void FromSolid(const CSG::Manifold& solid, MeshDefinition& target) {
    const CSG::MeshGL gl = solid.GetMeshGL();
    const u32 vertexCount = gl.NumVert();
    const u32 triCount = gl.NumTri();
    target.vertices.clear();
    target.vertices.reserve(vertexCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        // Vertices are read with stride numProp, and only the first three properties are taken as
        // the position.
        const float* p = &gl.vertProperties[std::size_t(i) * gl.numProp];
        target.vertices.emplace_back(double(p[0]), double(p[1]), double(p[2]));
    }
    target.triangles.clear();
    target.triangles.reserve(triCount);
    for (u32 i = 0; i < triCount; ++i) {
        target.triangles.emplace_back(gl.triVerts[3 * std::size_t(i)],
                                      gl.triVerts[3 * std::size_t(i) + 1],
                                      gl.triVerts[3 * std::size_t(i) + 2]);
    }
    // Normals, tags and index lists describe the old vertices, so they are emptied rather than
    // left mismatched.
    target.normals.clear();
    target.vertex_tags.clear();
    target.index_lists.clear();
}

const char* StatusName(CSG::Error status) {
    switch (status) {
        case CSG::Error::NoError:
            return "NoError";
        case CSG::Error::NonFiniteVertex:
            return "NonFiniteVertex (NaN/Inf in coordinates)";
        case CSG::Error::NotManifold:
            return "NotManifold (edges shared by != 2 triangles, or non-manifold vertices)";
        case CSG::Error::VertexOutOfBounds:
            return "VertexOutOfBounds (triangle index references nonexistent vertex)";
        case CSG::Error::PropertiesWrongLength:
            return "PropertiesWrongLength";
        case CSG::Error::MissingPositionProperties:
            return "MissingPositionProperties (numProp < 3)";
        case CSG::Error::MergeVectorsDifferentLengths:
            return "MergeVectorsDifferentLengths";
        case CSG::Error::MergeIndexOutOfBounds:
            return "MergeIndexOutOfBounds";
        case CSG::Error::TransformWrongLength:
            return "TransformWrongLength";
        case CSG::Error::RunIndexWrongLength:
            return "RunIndexWrongLength";
        case CSG::Error::FaceIDWrongLength:
            return "FaceIDWrongLength";
        case CSG::Error::InvalidConstruction:
            return "InvalidConstruction";
        case CSG::Error::ResultTooLarge:
            return "ResultTooLarge (output exceeds Manifold index limit)";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "UnknownError";
}

EdgeStatistics ComputeEdgeStatistics(const MeshDefinition& mesh) {
    tsl::robin_map<u64, u32, KeyHash> uses;
    // In a closed mesh each undirected edge is used by two triangles, so about 3T/2 distinct edges
    // are expected for T triangles.
    uses.reserve(std::size_t(mesh.triangles.size()) * 3 / 2 + 1);
    for (const Vector<3, u32>& t : mesh.triangles) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = t[k];
            const u32 b = t[(k + 1) % 3];
            // The smaller index goes in the high 32 bits, so both directions of an edge share one
            // key; 5→2 and 2→5 both count under (2<<32)|5.
            ++uses[(u64(std::min(a, b)) << 32) | std::max(a, b)];
        }
    }
    EdgeStatistics stats;
    stats.distinct = u32(uses.size());
    // An edge used exactly twice adds to neither total. Example: triangles (0,1,2) and (2,1,3)
    // give five distinct edges; {1,2} is used twice and the other four once, so boundary is 4 and
    // nonManifold 0.
    for (const auto& [key, count] : uses) {
        if (count == 1) {
            ++stats.boundary;
        } else if (count > 2) {
            ++stats.nonManifold;
        }
    }
    return stats;
}

}  // namespace Kavro
