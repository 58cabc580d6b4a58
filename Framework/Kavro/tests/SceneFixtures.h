/*
 * Builds test scenes for the Kavro widget tests. AddBox makes a closed axis-aligned box mesh in a
 * fresh scene, names the model "Box", and adds the scene to the lookup while holding its write
 * lock.
 */
#pragma once

#include "Plintor/Matrix.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Scene.h"

namespace Kavro::Fixture {

// Adds a scene with one model of `type` holding an axis-aligned box of `size` (scene units) at
// `origin`; returns the model.
inline Model AddBox(DesignObjectLookup& lookup, StringView type, Vector3d origin = {0, 0, 0},
                    Vector3d size = {0.02, 0.02, 0.02}) {
    Scene scene(StringView("Fixture"));
    Model model = scene.createChild();
    model.setTypeName(type);
    model.setName(StringView("Box"));
    auto geometry = model.createChildGeometry();
    geometry->setupVertexTable(8, 5);
    // Bits of i pick the corner: bit 0 adds size.x, bit 1 size.y, bit 2 size.z, so vertex 5
    // (binary 101) sits at origin + (size.x, 0, size.z).
    for (u32 i = 0; i < 8; ++i) {
        geometry->setPosition(i, Vector3d(origin.x() + ((i & 1) ? size.x() : 0),
                                          origin.y() + ((i & 2) ? size.y() : 0),
                                          origin.z() + ((i & 4) ? size.z() : 0)));
    }
    // Twelve triangles, two for each of the six faces, for 36 indices in all.
    const u32 faces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles, faces, 36);
    geometry->updateVertexColumns();
    // The scene is fully built before the lock is taken, so the lock covers only the insertion
    // into the lookup.
    auto lock = lookup.writeLock();
    lookup.addScene(scene);
    return model;
}

}  // namespace Kavro::Fixture
