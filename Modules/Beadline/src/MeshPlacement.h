#pragma once

#include "Plintor/Bounds.h"
#include "Plintor/Buffer.h"
#include "Scenia/MeshDefinition.h"

namespace Kavro {

// Moves the meshes to slice together, keeping their places relative to each other: by (dx, dy)
// across the bed (millimetres), and in height so that their lowest point lies on the bed (z = 0)
// when it lies above it. Meshes that reach below the bed are raised onto it only when `lift` is
// set.
void PlaceOnBed(Buffer<MeshDefinition>& meshes, double dx, double dy, bool lift);

// The box around every vertex of the meshes (empty when they have none).
Bounds3d MeshBounds(const Buffer<MeshDefinition>& meshes);
Bounds3d MeshBounds(const MeshDefinition& mesh);

}  // namespace Kavro
