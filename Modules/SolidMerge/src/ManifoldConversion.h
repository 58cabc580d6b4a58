#pragma once

#include "Manifold.h"
#include "Plintor/String.h"
#include "Scenia/MeshDefinition.h"

namespace Kavro {

struct EdgeStatistics {
    u32 boundary = 0;     // undirected edges used by one triangle
    u32 nonManifold = 0;  // used by more than two
    u32 distinct = 0;
};

// Positions rounded to float, welded within `tolerance` (when not above 0: 1e-6 of the bounding
// box diagonal), then validated by the solid.
CSG::Manifold ToSolid(const MeshDefinition& mesh, double tolerance);
// Replaces the vertices and triangles of `target` with the solid's; empties its other lists.
void FromSolid(const CSG::Manifold& solid, MeshDefinition& target);
// The message text of a solid status.
const char* StatusName(CSG::Error status);
EdgeStatistics ComputeEdgeStatistics(const MeshDefinition& mesh);

}  // namespace Kavro
