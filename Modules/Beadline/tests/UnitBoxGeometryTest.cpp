/*
 * Checks that MakeUnitBoxGeometry fills a geometry spanning 0 to 1 on every axis and drawn as
 * triangles.
 */
#include <gtest/gtest.h>

#include "Scenia/Geometry.h"
#include "UnitBoxGeometry.h"

using namespace Kavro;

TEST(UnitBoxGeometryTest, SpansTheUnitCube) {
    Geometry geometry;
    MakeUnitBoxGeometry(geometry);
    ASSERT_GT(geometry.vertexCount(), 0u);
    const Bounds3d bounds = geometry.bounds();
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_DOUBLE_EQ(bounds.min[axis], 0.0) << axis;
        EXPECT_DOUBLE_EQ(bounds.max[axis], 1.0) << axis;
    }
    // Twelve triangles in the render channel.
    EXPECT_EQ(geometry.mode(PrimitiveProperty::e_render), PrimitiveMode::e_triangles);
    // 36 is three entries for each of the twelve triangles.
    EXPECT_EQ(geometry.primitiveCount(PrimitiveProperty::e_render), 36u);
}
