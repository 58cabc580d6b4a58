/*
 * Builds the unit box mesh used for the print volume's visual. It sets the geometry to triangles,
 * fills it with a rectangular prism moved into [0, 1]^3, and then derives render indices from the
 * new vertices. Last, it refreshes the column data and the modified time.
 */
#include "UnitBoxGeometry.h"

#include "Scenia/Geometry.h"
#include "Scenia/ShapeConstructors.h"

namespace Kavro {

void MakeUnitBoxGeometry(Geometry& geometry) {
    geometry.setGeometryType(GeometryType::e_triangles);
    geometry.setupVertexTable(0, 5, 0, 0, 0, 0, 0, 0);
    // [-1, 1]^3 scaled by 0.5 first, then moved by 0.5: [0, 1]^3.
    const Matrix4d transform =
        Matrix4d::Scale(0.5) * Matrix4d::Translation(Vector3d(0.5, 0.5, 0.5));
    ShapeConstructors::RectangularPrism(geometry, transform);
    // Indices are computed only after the prism has filled the vertex table, so they index the
    // finished box.
    geometry.autoCalculateIndices(PrimitiveProperty::e_render, nullptr, Matrix4d::Identity(),
                                  LogPtr());
    geometry.updatePrimitiveColumns(true);
    geometry.updateVertexColumns(true, true);
    geometry.updateModifiedTime(Time::SystemTime());
}

}  // namespace Kavro
