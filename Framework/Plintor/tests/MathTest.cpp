/*
 * Checks the math value types: transform order and inversion of Matrix4d, growth of an empty
 * Bounds3d, and unit conversion in Angle and RGBColor.
 */
#include <gtest/gtest.h>

#include "Plintor/Angle.h"
#include "Plintor/Bounds.h"
#include "Plintor/Matrix.h"
#include "Plintor/RGBColor.h"

using namespace Kavro;

TEST(MatrixTest, RowVectorConvention) {
    const Matrix4d scale = Matrix4d::Scale(2.0);
    const Matrix4d move = Matrix4d::Translation({1.0, 2.0, 3.0});
    // Scale first, then move.
    const Vector3d p = (scale * move).transformPoint({1.0, 1.0, 1.0});
    // The left factor applies first: (1,1,1) scaled by 2 is (2,2,2), then moved by (1,2,3) it is
    // (3,4,5).
    EXPECT_EQ(p, Vector3d(3.0, 4.0, 5.0));
    EXPECT_EQ(move[12], 1.0);  // translation in row 3, same memory as a column-major matrix
    bool ok = false;
    const Matrix4d inv = (scale * move).inverse(&ok);
    ASSERT_TRUE(ok);
    const Vector3d back = inv.transformPoint(p);
    EXPECT_NEAR(back[0], 1.0, 1e-12);
    EXPECT_NEAR(back[2], 1.0, 1e-12);
    Matrix4d singular = Matrix4d::Scale(Vector3d(1.0, 0.0, 1.0));
    // ok is still true from the inversion above, so this shows inverse writes false for a singular
    // matrix.
    singular.inverse(&ok);
    EXPECT_FALSE(ok);
    const Vector3d r =
        Matrix4d::Rotation({0.0, 0.0, 1.0}, std::numbers::pi / 2).transformPoint({1.0, 0.0, 0.0});
    EXPECT_NEAR(r[0], 0.0, 1e-12);
    EXPECT_NEAR(r[1], 1.0, 1e-12);
}

TEST(BoundsTest, EmptyWidenSizeCentre) {
    Bounds3d b;
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.size(), Vector3d());
    b.addPoint({1.0, 2.0, 3.0});
    EXPECT_FALSE(b.isEmpty());
    b.addPoint({-1.0, 0.0, 5.0});
    // The box now spans (-1,0,3) to (1,2,5), giving size (2,2,2) and centre (0,1,4).
    EXPECT_EQ(b.size(), Vector3d(2.0, 2.0, 2.0));
    EXPECT_EQ(b.center(), Vector3d(0.0, 1.0, 4.0));
}

TEST(AngleTest, InternalUnits) {
    // Together these imply 65536 internal units per full turn; 45/360 of that is 8192.
    EXPECT_DOUBLE_EQ(Angle<double>::FromDegrees(45.0).internal(), 8192.0);
    EXPECT_DOUBLE_EQ(Angle<double>::FromInternal(32768.0).degrees(), 180.0);
    EXPECT_EQ(RGBColor::FromARGB(0xFF3BB6FF), RGBColor(0x3B, 0xB6, 0xFF, 0xFF));
}
