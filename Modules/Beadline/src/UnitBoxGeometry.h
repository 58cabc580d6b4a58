#pragma once

#include "Beadline/BeadlineExport.h"

namespace Kavro {

class Geometry;

// Fills the geometry with the box [0, 1]^3 (triangles, flat normals): the print volume's
// visual, scaled to the machine size by its model's transform.
BEADLINE_EXPORT void MakeUnitBoxGeometry(Geometry& geometry);

}  // namespace Kavro
