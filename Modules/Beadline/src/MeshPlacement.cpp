/*
 * Bounds are the union of the per-vertex boxes. Placement computes one shift from the joint box of
 * all meshes and applies it to every vertex, so the meshes keep their places relative to each
 * other.
 */
#include "MeshPlacement.h"

namespace Kavro {

Bounds3d MeshBounds(const MeshDefinition& mesh) {
    Bounds3d box;
    for (const Vector3d& v : mesh.vertices) {
        box.addPoint(v);
    }
    return box;
}

Bounds3d MeshBounds(const Buffer<MeshDefinition>& meshes) {
    Bounds3d box;
    for (const MeshDefinition& mesh : meshes) {
        box.addBounds(MeshBounds(mesh));
    }
    return box;
}

void PlaceOnBed(Buffer<MeshDefinition>& meshes, double dx, double dy, bool lift) {
    const Bounds3d box = MeshBounds(meshes);
    if (box.isEmpty()) {
        return;
    }
    const double lowest = box.min[2];
    // Lowest point 2 gives dz = -2, which drops the meshes onto the bed; lowest point -1 gives dz
    // = 1 with lift and 0 without.
    const double dz = lowest > 0 || (lift && lowest < 0) ? -lowest : 0.0;
    if (dx == 0 && dy == 0 && dz == 0) {
        return;
    }
    const Vector3d shift(dx, dy, dz);
    for (MeshDefinition& mesh : meshes) {
        for (Vector3d& v : mesh.vertices) {
            v = v + shift;
        }
    }
}

}  // namespace Kavro
