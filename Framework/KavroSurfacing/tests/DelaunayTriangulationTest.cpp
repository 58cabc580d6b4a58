/*
 * Checks Delaunay on small hand-built point sets. The tests cover orientation and total area via
 * SignedArea, the empty-circle choice of diagonal, picking the plane through the transform, which
 * index survives among duplicates, degenerate and non-finite input, and full coverage of a grid.
 * UsedIndices gathers every input index that appears in any triangle.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "KavroSurfacing/DelaunayTriangulation.h"

using namespace Kavro;

namespace {

using Points = Buffer<Vertex<3, double>>;

// Half the cross product of b-a and c-a in x and y; it is positive for counter-clockwise corners,
// e.g. (0,0), (1,0), (1,1) gives 0.5.
double SignedArea(const Points& points, const Vector<3, u32>& t) {
    const auto& a = points[t[0]];
    const auto& b = points[t[1]];
    const auto& c = points[t[2]];
    return 0.5 * ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()));
}

std::set<u32> UsedIndices(const Buffer<Vector<3, u32>>& triangles) {
    std::set<u32> used;
    for (const auto& t : triangles) {
        used.insert({t[0], t[1], t[2]});
    }
    return used;
}

TEST(DelaunayTriangulationTest, SquareGivesTwoCounterClockwiseTriangles) {
    const Points square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const auto triangles = DelaunayTriangulation::Delaunay(Matrix4d::Identity(), square, LogPtr());
    ASSERT_EQ(triangles.size(), 2u);
    double area = 0.0;
    for (const auto& t : triangles) {
        EXPECT_GT(SignedArea(square, t), 0.0);
        area += SignedArea(square, t);
    }
    EXPECT_DOUBLE_EQ(area, 1.0);
}

TEST(DelaunayTriangulationTest, DelaunayPropertyHolds) {
    // A thin rhombus: the Delaunay diagonal is the short one (points 1 and 3).
    const Points rhombus{{-3, 0, 0}, {0, -1, 0}, {3, 0, 0}, {0, 1, 0}};
    const auto triangles = DelaunayTriangulation::Delaunay(Matrix4d::Identity(), rhombus, LogPtr());
    // Both triangles must contain 1 and 3. The long diagonal 0-2 would put point 3 inside the
    // circle through 0, 1 and 2, whose centre is (0,4) and radius 5.
    ASSERT_EQ(triangles.size(), 2u);
    for (const auto& t : triangles) {
        const std::set<u32> corners{t[0], t[1], t[2]};
        EXPECT_TRUE(corners.count(1) && corners.count(3));
    }
}

TEST(DelaunayTriangulationTest, TransformChoosesThePlane) {
    // Points in the x-z plane: triangulated after a rotation that maps z to y.
    const Points points{{0, 5, 0}, {2, 5, 0}, {0, 5, 2}, {2, 5, 2}, {1, 5, 1}};
    const auto none = DelaunayTriangulation::Delaunay(Matrix4d::Identity(), points, LogPtr());
    // The identity keeps x and y, and every point has y 5, so the input is collinear.
    EXPECT_TRUE(none.empty());  // collinear in x-y
    const Matrix4d toXY = Matrix4d::Rotation({1, 0, 0}, -std::acos(-1.0) / 2);
    const auto triangles = DelaunayTriangulation::Delaunay(toXY, points, LogPtr());
    // The four corners with the centre point 4 give four triangles, each using the centre.
    EXPECT_EQ(triangles.size(), 4u);
    EXPECT_EQ(UsedIndices(triangles), (std::set<u32>{0, 1, 2, 3, 4}));
}

TEST(DelaunayTriangulationTest, DuplicatesKeepTheLowestIndex) {
    // Indices 3 and 4 repeat 1 and 0, and 6 repeats 5, so only 0, 1, 2 and 5 may appear.
    const Points points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0},
                        {0, 0, 0}, {1, 1, 0}, {1, 1, 0}};
    const auto triangles = DelaunayTriangulation::Delaunay(Matrix4d::Identity(), points, LogPtr());
    EXPECT_EQ(triangles.size(), 2u);
    EXPECT_EQ(UsedIndices(triangles), (std::set<u32>{0, 1, 2, 5}));
}

TEST(DelaunayTriangulationTest, InputsWithoutAnAreaGiveNoTriangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<const char*, Points>> cases{
        {"empty", {}},
        {"two points", {{0, 0, 0}, {1, 0, 0}}},
        {"three equal points", {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}},
        {"two distinct points repeated", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}}},
        {"collinear", {{0, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 3, 0}, {-1, -1, 0}}},
    };
    // The collinear case includes {2, 2, 5}, whose z is ignored, so it lies on the line too.
    for (const auto& [name, points] : cases) {
        EXPECT_TRUE(DelaunayTriangulation::Delaunay(Matrix4d::Identity(), points, LogPtr()).empty())
            << name;
    }
    // The NaN case must log exactly one warning. The infinity case reuses the log and checks only
    // the empty result.
    auto [log, collector] = LogCollector::Create();
    const Points withNaN{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0.5, 0}};
    EXPECT_TRUE(DelaunayTriangulation::Delaunay(Matrix4d::Identity(), withNaN, log).empty());
    EXPECT_EQ(collector->messages(LogLevel::Warning).size(), 1u);
    const Points withInfinity{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, INFINITY, 0}};
    EXPECT_TRUE(DelaunayTriangulation::Delaunay(Matrix4d::Identity(), withInfinity, log).empty());
}

TEST(DelaunayTriangulationTest, ManyPointsCoverTheirHull) {
    // A 10 x 10 grid: 2 * 9 * 9 triangles covering the 9 x 9 square exactly.
    Points grid;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            grid.push_back({double(x), double(y), 0.0});
        }
    }
    const auto triangles = DelaunayTriangulation::Delaunay(Matrix4d::Identity(), grid, LogPtr());
    // 162 is 2 * 9 * 9. Every triangle must have a positive signed area, and the areas must total
    // 81, the area of the 9 x 9 square.
    EXPECT_EQ(triangles.size(), 162u);
    double area = 0.0;
    for (const auto& t : triangles) {
        EXPECT_GT(SignedArea(grid, t), 0.0);
        area += SignedArea(grid, t);
    }
    EXPECT_DOUBLE_EQ(area, 81.0);
}

}  // namespace
