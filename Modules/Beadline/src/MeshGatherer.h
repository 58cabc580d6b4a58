#pragma once

#include <functional>

#include "Plintor/Matrix.h"
#include "Scenia/MeshDefinition.h"
#include "Scenia/Model.h"

namespace Kavro {

// Collects the triangles of a model tree into one mesh, for slicing and G-code writing.
// Every geometry's triangles (its definition channel, else its render channel) are placed by
// the geometry's complete transform followed by `base`, through the shared transformed-triangle
// reader, so mirrored transforms keep them facing outward. Corners at the same position share
// one vertex. `accept` (may be empty) leaves out a model with its subtree; the caller holds the
// scene's lock.
struct GatheredMesh {
    MeshDefinition mesh;
    // A corner was NaN or infinite (the mesh is then not usable for slicing).
    bool non_finite = false;
};

GatheredMesh GatherMesh(const Model& root, const Matrix4d& base,
                        const std::function<bool(const Model&)>& accept);

// The parts of a print preview and previews themselves: never sliced as models.
bool IsPrintPreviewPart(const Model& model);

}  // namespace Kavro
