/*
 * Unit tests for Geometry's vertex table, its primitive index channels and its bounds, with
 * ShapeConstructors building a prism and TriangleExtractor reading triangles back. Each test makes
 * a fresh Geometry and calls setupVertexTable before writing positions or indices. The definition
 * channel holds the authored primitives. autoCalculateIndices derives the render channel from it
 * in the matching list mode, dropping restart markers and indices outside the vertex table.
 */
#include "Scenia/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Scenia/ShapeConstructors.h"
#include "Scenia/TriangleExtractor.h"

namespace Kavro {
namespace {

TEST(GeometryTest, VertexTableCreatesRequestedColumns) {
    Geometry geometry;
    // With these arguments the test expects four vertices with position, normal, colour and
    // texture-coordinate columns, but no tangent column.
    geometry.setupVertexTable(4, 5, 8, 20, 4);
    EXPECT_EQ(geometry.vertexCount(), 4u);
    EXPECT_TRUE(geometry.hasProperty(VertexProperty::e_position));
    EXPECT_TRUE(geometry.hasProperty(VertexProperty::e_normal));
    EXPECT_TRUE(geometry.hasProperty(VertexProperty::e_color));
    EXPECT_TRUE(geometry.hasProperty(VertexProperty::e_texture_coordinate));
    EXPECT_FALSE(geometry.hasProperty(VertexProperty::e_tangent));
    EXPECT_EQ(geometry.findColumn(VertexProperty::e_color)->componentCount(), 4u);
    EXPECT_EQ(geometry.findColumn(VertexProperty::e_texture_coordinate)->type(),
              ColumnType::e_double);
    // Columns made later follow the vertex count.
    EXPECT_EQ(geometry.column(VertexProperty::e_flags).rowCount(), 4u);
    // addVertices returns the first new index, which is the old count 4, and every column grows to
    // 6 rows.
    EXPECT_EQ(geometry.addVertices(2), 4u);
    EXPECT_EQ(geometry.colors().rowCount(), 6u);
}

TEST(GeometryTest, LineStripBuiltEntryByEntry) {
    // The way a toolpath strip is filled: grow the range by one and write the new slot.
    Geometry geometry;
    geometry.setupVertexTable(3);
    geometry.setPrimitiveMode(PrimitiveProperty::e_definition, PrimitiveMode::e_line_strip);
    // The restart marker splits the entries into two strips, 0-1 and 2-1.
    const u32 entries[] = {0, 1, kPrimitiveRestart, 2, 1};
    for (u32 value : entries) {
        const u32 n = geometry.primitiveCount(PrimitiveProperty::e_definition);
        // The range grows by one before the write, so that slot n lies inside the channel when it
        // is written.
        geometry.setPrimitiveRange(PrimitiveProperty::e_definition,
                                   geometry.indexOffset(PrimitiveProperty::e_definition), n + 1);
        // The absolute slot adds both the channel's and the geometry's index offsets. Vertex
        // indices are shifted by vertexOffset, while restart markers are stored unchanged.
        geometry.primitiveColumn(PrimitiveProperty::e_definition)(
            n + geometry.indexOffset(PrimitiveProperty::e_definition) + geometry.indexOffset()) =
            value == kPrimitiveRestart ? value : geometry.vertexOffset() + value;
    }
    EXPECT_EQ(geometry.primitiveCount(PrimitiveProperty::e_definition), 5u);
    // The strip 0,1 gives segment (0,1) and the strip 2,1 gives (2,1). The result is four list
    // indices with no marker.
    geometry.autoCalculateIndices(PrimitiveProperty::e_render);
    EXPECT_EQ(geometry.mode(PrimitiveProperty::e_render), PrimitiveMode::e_lines);
    const PrimitiveDefinition render = geometry.optimizedPrimitiveDef(PrimitiveProperty::e_render);
    ASSERT_EQ(render.count, 4u);
    EXPECT_EQ(render.indices[0], 0u);
    EXPECT_EQ(render.indices[1], 1u);
    EXPECT_EQ(render.indices[2], 2u);
    EXPECT_EQ(render.indices[3], 1u);
}

TEST(GeometryTest, RenderChannelIsATriangleListWithoutBadIndices) {
    Geometry geometry;
    geometry.setupVertexTable(5);
    // The fan 0,1,2,3 gives (0,1,2) and (0,2,3). Its last triangle (0,3,77) is dropped because 77
    // is past the five vertices. After the restart, the fan 4,1,2 gives (4,1,2).
    geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangle_fan,
                           Buffer<u32>{0, 1, 2, 3, 77, kPrimitiveRestart, 4, 1, 2});
    geometry.autoCalculateIndices(PrimitiveProperty::e_render);
    EXPECT_EQ(geometry.mode(PrimitiveProperty::e_render), PrimitiveMode::e_triangles);
    const auto triangles = TriangleExtractor::Triangles(geometry, PrimitiveProperty::e_render);
    ASSERT_EQ(triangles.size(), 3u);
    EXPECT_EQ(triangles[0], (Vector<3, u32>(0, 1, 2)));
    EXPECT_EQ(triangles[1], (Vector<3, u32>(0, 2, 3)));
    EXPECT_EQ(triangles[2], (Vector<3, u32>(4, 1, 2)));

    // A mirroring matrix flips the render winding.
    geometry.autoCalculateIndices(PrimitiveProperty::e_render, nullptr,
                                  Matrix4d::Scale(Vector3d(-1, 1, 1)));
    EXPECT_EQ(TriangleExtractor::Triangles(geometry, PrimitiveProperty::e_render)[0],
              (Vector<3, u32>(0, 2, 1)));
    EXPECT_EQ(Geometry::Parity(Matrix4d::Scale(Vector3d(-1, 1, 1))), 1);
    EXPECT_EQ(Geometry::Parity(Matrix4d::Scale(2.0)), 0);
}

TEST(GeometryTest, AnEmptyDefinitionGivesNoRenderPrimitives) {
    // Vertices without a definition are no triangles, segments or points: the render channel
    // stays empty (in the definition's list mode), even where it held entries before.
    struct Case {
        PrimitiveMode definition;
        PrimitiveMode render;
    };
    // Each case pairs a definition mode with the list mode that the render channel is expected to
    // take.
    for (const Case c : {Case{PrimitiveMode::e_triangles, PrimitiveMode::e_triangles},
                         Case{PrimitiveMode::e_triangle_strip, PrimitiveMode::e_triangles},
                         Case{PrimitiveMode::e_line_strip, PrimitiveMode::e_lines},
                         Case{PrimitiveMode::e_points, PrimitiveMode::e_points}}) {
        SCOPED_TRACE(int(c.definition));
        Geometry geometry;
        geometry.setupVertexTable(7);
        // The render channel is filled first, so the test shows that stale entries are cleared.
        geometry.setPrimitives(PrimitiveProperty::e_render, PrimitiveMode::e_triangles,
                               Buffer<u32>{0, 1, 2});
        geometry.setPrimitiveMode(PrimitiveProperty::e_definition, c.definition);
        geometry.autoCalculateIndices(PrimitiveProperty::e_render);
        EXPECT_EQ(geometry.primitiveCount(PrimitiveProperty::e_render), 0u);
        EXPECT_EQ(geometry.mode(PrimitiveProperty::e_render), c.render);
        EXPECT_EQ(TriangleExtractor::TriangleCount(geometry, PrimitiveProperty::e_render), 0u);
    }
    // Asked for the definition itself, the vertices are indexed in order.
    Geometry geometry;
    geometry.setupVertexTable(7);
    // With no definition entries, asking for the definition channel itself fills it with 0..6, one
    // index per vertex.
    geometry.autoCalculateIndices(PrimitiveProperty::e_definition);
    EXPECT_EQ(geometry.primitiveCount(PrimitiveProperty::e_definition), 7u);
    // The seven in-order indices give 6 render indices, because the leftover index can't complete
    // a primitive.
    geometry.autoCalculateIndices(PrimitiveProperty::e_render);
    EXPECT_EQ(geometry.primitiveCount(PrimitiveProperty::e_render), 6u) << "remainder dropped";
}

TEST(GeometryTest, FanOffsetNamesTheCentreEntry) {
    Geometry geometry;
    geometry.setupVertexTable(6);
    geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangle_fan,
                           Buffer<u32>{0, 1, 2, 3, kPrimitiveRestart, 4, 5, 1});
    // The second argument counts triangles, and each call returns the buffer position of that
    // triangle's fan centre. Triangles 0 and 1 come from the fan centred at position 0. Triangle 2
    // belongs to the fan after the marker at position 4, so its centre is at 5. Triangle 3 doesn't
    // exist and gives kPrimitiveRestart.
    EXPECT_EQ(geometry.indexFanOffset(PrimitiveProperty::e_definition, 0), 0u);
    EXPECT_EQ(geometry.indexFanOffset(PrimitiveProperty::e_definition, 1), 0u);
    EXPECT_EQ(geometry.indexFanOffset(PrimitiveProperty::e_definition, 2), 5u);
    EXPECT_EQ(geometry.indexFanOffset(PrimitiveProperty::e_definition, 3), kPrimitiveRestart);
}

TEST(GeometryTest, BoundsSkipNonFiniteAndFollowChanges) {
    Geometry geometry;
    EXPECT_TRUE(geometry.bounds().isEmpty());
    geometry.setupVertexTable(3);
    geometry.setPosition(0, {1, 2, 3});
    geometry.setPosition(1, {-1, 0, 5});
    // The NaN vertex is left out, so the box covers only vertices 0 and 1.
    geometry.setPosition(2, {std::nan(""), 100, 100});
    Bounds3d box = geometry.bounds();
    EXPECT_EQ(box.min, Vector3d(-1, 0, 3));
    EXPECT_EQ(box.max, Vector3d(1, 2, 5));
    // Bounds are recomputed after a position changes, not kept from the earlier call.
    geometry.setPosition(1, {-4, 0, 5});
    EXPECT_EQ(geometry.bounds().min[0], -4.0);
    // Bounds set explicitly replace the computed ones.
    geometry.setBounds(Bounds3d({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(geometry.bounds().max, Vector3d(1, 1, 1));
}

TEST(GeometryTest, RectangularPrismFacesOutward) {
    Geometry geometry;
    geometry.setupVertexTable(0);
    // The product applies the scale first and then the translation, so the prism's [-1, 1]^3
    // becomes [0, 1]^3.
    ShapeConstructors::RectangularPrism(
        geometry, Matrix4d::Scale(0.5) * Matrix4d::Translation({0.5, 0.5, 0.5}));
    EXPECT_EQ(geometry.vertexCount(), 24u);
    const Bounds3d box = geometry.bounds();
    EXPECT_EQ(box.min, Vector3d(0, 0, 0));
    EXPECT_EQ(box.max, Vector3d(1, 1, 1));
    double volume = 0;  // positive signed volume means outward winding
    TriangleExtractor::ForEachTriangle(geometry, PrimitiveProperty::e_definition,
                                       [&](u32 a, u32 b, u32 c) {
                                           const Vector3d pa = geometry.position(a);
                                           const Vector3d pb = geometry.position(b);
                                           const Vector3d pc = geometry.position(c);
                                           // Each triangle adds the signed volume of its
                                           // tetrahedron with the origin. Over a closed surface
                                           // these sum to the enclosed volume: +1 here when every
                                           // face winds outward, -1 if every face winds inward.
                                           volume += pa.dot(pb.cross(pc)) / 6.0;
                                       });
    EXPECT_NEAR(volume, 1.0, 1e-9);
}

TEST(GeometryTest, CloneIsDeepWithNewId) {
    Geometry geometry;
    geometry.setupVertexTable(3, 5, 8);
    geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles,
                           Buffer<u32>{0, 1, 2});
    // The clone gets a new id and its own copies of the columns and indices, so the later change
    // to position 0 doesn't reach it.
    DynamicPointer<Geometry> copy = geometry.clone();
    EXPECT_NE(copy->id(), geometry.id());
    geometry.setPosition(0, {9, 9, 9});
    EXPECT_EQ(copy->position(0), Vector3d(0, 0, 0));
    EXPECT_EQ(copy->primitiveCount(PrimitiveProperty::e_definition), 3u);
    EXPECT_TRUE(copy->hasProperty(VertexProperty::e_normal));
}

}  // namespace
}  // namespace Kavro
