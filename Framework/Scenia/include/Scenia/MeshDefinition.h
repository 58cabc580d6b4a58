#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Types.h"
#include "Plintor/Vector.h"
#include "Scenia/Model.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

// A plain triangle mesh handed to and from boolean engines and slicers.
struct MeshDefinition {
    Buffer<Vector3d> vertices;
    Buffer<Vector3d> normals;         // per vertex, optional
    Buffer<u32> vertex_tags;          // per vertex, optional (engine's own use)
    Buffer<Buffer<u32>> index_lists;  // optional groups of triangle indices
    Buffer<Vector<3, u32>> triangles;
    Model model;  // the scene model the mesh came from, or the output model to fill
    // Set on an output mesh that an engine could not process and handed back unchanged (for
    // example a rejected, non-closed target): it is not the result of the operation.
    bool passed_through = false;

    // At least one vertex and one triangle.
    bool isUsable() const noexcept { return !vertices.empty() && !triangles.empty(); }
    // Every triangle index below vertices.size() and every vertex finite.
    SCENIA_EXPORT bool isValid() const noexcept;
};

}  // namespace Kavro
