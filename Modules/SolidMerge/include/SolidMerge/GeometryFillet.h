#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/Vector.h"
#include "Scenia/MeshDefinition.h"
#include "SolidMerge/SolidMergeExport.h"

namespace Kavro {

// Rounds the sharp edges of a triangle mesh: finds them, builds a curved strip along each, and
// hands mesh and strips to the best registered boolean engine for a clean-up union.
class SOLIDMERGE_EXPORT GeometryFillet {
public:
    struct alignas(64) SharpEdge {
        u32 vertexA = 0;  // the smaller vertex index
        u32 vertexB = 0;  // the larger vertex index
        u32 face0 = 0;    // first triangle (in triangle order) on the edge
        u32 face1 = 0;    // second triangle on the edge
        Vector3d normal0;
        Vector3d normal1;
        double angle = 0.0;  // between the normals, radians, in [0, pi]
        bool convex = false;
    };

    struct FilletParams {
        double radius = 0.001;
        u32 segments = 8;  // arc segments; a strip has segments + 1 points across
        double threshold = 0.5;
        bool convexOnly = false;
        LogPtr log;
    };

    GeometryFillet() = default;
    GeometryFillet(const GeometryFillet&) = default;
    GeometryFillet& operator=(const GeometryFillet&) { return *this; }
    GeometryFillet& operator=(GeometryFillet&&) noexcept { return *this; }

    // Unit normal of the triangle; (0, 0, 1) for a degenerate one.
    static Ray<3, double> ComputeFaceNormal(const Vertex<3, double>& a, const Vertex<3, double>& b,
                                            const Vertex<3, double>& c);
    // Edges shared by two triangles whose normals are at least `threshold` radians apart.
    static Buffer<SharpEdge> FindSharpEdges(const MeshDefinition& mesh, double threshold,
                                            bool convexOnly);
    // The strip of one edge: two rings of segments + 1 points on arcs of the fillet radius,
    // tangent to both faces, and 2 * segments triangles between them.
    static MeshDefinition BuildFilletStrip(const SharpEdge& edge, const MeshDefinition& mesh,
                                           const FilletParams& params);
    // Mesh plus strips, cleaned up by the highest-priority boolean engine that accepts them; the
    // raw combination when there is none or the clean-up fails. Never throws on its own.
    static MeshDefinition ApplyFillet(const MeshDefinition& mesh, const FilletParams& params);
};

}  // namespace Kavro
