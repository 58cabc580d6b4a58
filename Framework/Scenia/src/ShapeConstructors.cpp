/*
 * Appends a transformed box to a geometry as 24 vertices and 12 triangles. Each of the six faces
 * gets its own four vertices so it can carry one flat normal. Cube corners from -1 to 1 on each
 * axis are mapped by the transform and normals by its inverse transpose. The triangle winding is
 * flipped when the transform's parity reports 1.
 */
#include "Scenia/ShapeConstructors.h"

#include "Scenia/Geometry.h"

namespace Kavro::ShapeConstructors {

void RectangularPrism(Geometry& geometry, const Matrix4d& transform) {
    // Each face: outward normal and four corners counter-clockwise seen from outside.
    struct Face {
        Vector3d normal;
        Vector3d corners[4];
    };
    const Face faces[6] = {
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
        {{-1, 0, 0}, {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}},
        {{0, 1, 0}, {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}},
    };
    const bool mirror = Geometry::Parity(transform) == 1;
    // The inverse transpose keeps normals perpendicular to the faces under non-uniform scaling; a
    // zero-length result is left unnormalized.
    const Matrix4d normal_matrix = transform.inverse().transposed();
    const u32 first = geometry.addVertices(24);
    TableColumnBuffer<float>& positions = geometry.positions();
    TableColumnBuffer<float>& normals = geometry.normals();
    for (u32 f = 0; f < 6; ++f) {
        Vector3d n = normal_matrix.transformVector(faces[f].normal);
        const double length = n.magnitude();
        if (length > 0) {
            n = n / length;
        }
        for (u32 c = 0; c < 4; ++c) {
            // Face f, corner c lands at row first + 4f + c; for example, face 2, corner 1 is row
            // first + 9.
            const u32 row = first + f * 4 + c;
            const Vector3d p = transform.transformPoint(faces[f].corners[c]);
            for (u32 k = 0; k < 3; ++k) {
                positions(row, k) = float(p[k]);
                normals(row, k) = float(n[k]);
            }
        }
    }
    geometry.setPrimitiveMode(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles);
    // Indices are absolute, so the geometry's vertex offset is added to the local index returned
    // by addVertices.
    const u32 base = geometry.vertexOffset() + first;
    for (u32 f = 0; f < 6; ++f) {
        const u32 q = base + f * 4;
        const u32 tris[6] = {q, q + 1, q + 2, q, q + 2, q + 3};
        for (u32 i = 0; i < 6; i += 3) {
            geometry.addIndex(PrimitiveProperty::e_definition, tris[i]);
            // Mirroring swaps the last two indices, so (q, q+1, q+2) becomes (q, q+2, q+1).
            geometry.addIndex(PrimitiveProperty::e_definition, mirror ? tris[i + 2] : tris[i + 1]);
            geometry.addIndex(PrimitiveProperty::e_definition, mirror ? tris[i + 1] : tris[i + 2]);
        }
    }
    geometry.setNormalMode(1);
    geometry.updateVertexColumns(true, true);
    geometry.updatePrimitiveColumn(PrimitiveProperty::e_definition, true);
}

}  // namespace Kavro::ShapeConstructors
