#pragma once

#include "KavroSurfacing/KavroSurfacingExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/Matrix.h"
#include "Plintor/Vector.h"

namespace Kavro {

// Delaunay triangulation of points in a plane.
class KAVROSURFACING_EXPORT DelaunayTriangulation {
public:
    // Maps every point by `transform` (row-vector convention) and triangulates the results in
    // their first two coordinates. Returns index triples into `points`, counter-clockwise in that
    // plane. Points are inserted in index order, so of several equal points the first one is
    // used. Fewer than three distinct points, collinear points, or a non-finite coordinate give
    // no triangles (the last with a warning in `log`).
    static Buffer<Vector<3, u32>> Delaunay(const Matrix4d& transform,
                                           const Buffer<Vertex<3, double>>& points, LogPtr log);
};

}  // namespace Kavro
