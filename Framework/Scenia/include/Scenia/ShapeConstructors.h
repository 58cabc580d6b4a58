#pragma once

#include "Plintor/Matrix.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class Geometry;

namespace ShapeConstructors {

// Appends the box [-1, 1]^3 transformed by `transform` to the geometry: 24 vertices (flat
// normals per face) and 12 outward-facing triangles appended to the definition channel in
// e_triangles mode. Positions and normals are created when missing.
SCENIA_EXPORT void RectangularPrism(Geometry& geometry, const Matrix4d& transform = Matrix4d());

}  // namespace ShapeConstructors

}  // namespace Kavro
