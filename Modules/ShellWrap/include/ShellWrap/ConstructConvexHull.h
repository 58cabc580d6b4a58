#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Types.h"
#include "Plintor/Vector.h"
#include "Scenia/Geometry.h"
#include "ShellWrap/ShellWrapExport.h"

namespace Kavro {

// Which builder makes the hull; any other value builds nothing.
enum class HullAlgorithm : u32 {
    e_quick_hull = 0,
    e_incremental = 1,
    e_gift_wrapping = 2,
};

// 0 keeps only the points the triangles use, numbered in order of first use; any other value
// keeps every input point with its own index.
enum class HullVertexMode : u32 {
    e_used_points = 0,
    e_all_points = 1,
};

// What happens to points without volume: 0 leaves the output untouched, 1 triangulates them in
// their plane, 2 does so with every triangle also added reversed; any other value writes an
// empty mesh.
enum class HullCoplanarPolicy : u32 {
    e_keep_output = 0,
    e_planar = 1,
    e_planar_both_sides = 2,
};

// Builds the convex hull of the input's vertex positions and writes it as a triangle list into
// `output` (which may be the input itself).
template <class T>
SHELLWRAP_EXPORT void ConstructConvexHull(const Geometry& input, Geometry& output,
                                          HullAlgorithm algorithm, HullVertexMode vertexMode,
                                          HullCoplanarPolicy coplanarPolicy, T epsilon);

// Delaunay triangulation of points in their best-fit plane, facing along the fitted normal;
// with `bothSides` every triangle follows again reversed. Fewer than three distinct points,
// collinear or non-finite points give no triangles. `epsilon` is not consulted.
template <class T>
SHELLWRAP_EXPORT void ComputePlanarHullFallback(const Buffer<Vector<3, T>>& points, T epsilon,
                                                bool bothSides,
                                                Buffer<Vector<3, unsigned int>>& triangles);

extern template SHELLWRAP_EXPORT void ConstructConvexHull<float>(const Geometry&, Geometry&,
                                                                 HullAlgorithm, HullVertexMode,
                                                                 HullCoplanarPolicy, float);
extern template SHELLWRAP_EXPORT void ConstructConvexHull<double>(const Geometry&, Geometry&,
                                                                  HullAlgorithm, HullVertexMode,
                                                                  HullCoplanarPolicy, double);
extern template SHELLWRAP_EXPORT void ComputePlanarHullFallback<float>(
    const Buffer<Vector<3, float>>&, float, bool, Buffer<Vector<3, unsigned int>>&);
extern template SHELLWRAP_EXPORT void ComputePlanarHullFallback<double>(
    const Buffer<Vector<3, double>>&, double, bool, Buffer<Vector<3, unsigned int>>&);

}  // namespace Kavro
