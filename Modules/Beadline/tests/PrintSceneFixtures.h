#pragma once

// Small scenes for the print preview and G-code tests.
#include "Plintor/Matrix.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ShapeConstructors.h"

namespace Kavro::Test {

// A root model holding a box from `low` to `high` (scene metres), added to the lookup.
inline Model AddBox(DesignObjectLookup& lookup, const Vector3d& low, const Vector3d& high,
                    StringView name = "box") {
    Model model = Model::CreateRoot("mesh");
    model.setName(name);
    DynamicPointer<Geometry> geometry = model.createChildGeometry();
    geometry->setupVertexTable(0);
    const Vector3d half = (high - low) * 0.5;
    ShapeConstructors::RectangularPrism(*geometry,
                                        Matrix4d::Scale(half) * Matrix4d::Translation(low + half));
    geometry->autoCalculateIndices(PrimitiveProperty::e_render);
    geometry->updateVertexColumns(true, true);
    WLock lock = lookup.writeLock();
    lookup.addModel(model);
    return model;
}

// A new root model wrapped as a print preview of a `size` metre cube machine.
inline Model AddPreviewModel(DesignObjectLookup& lookup) {
    Model model = Model::CreateRoot();
    WLock lock = lookup.writeLock();
    lookup.addModel(model);
    return model;
}

}  // namespace Kavro::Test
