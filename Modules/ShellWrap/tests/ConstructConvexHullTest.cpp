/*
 * Tests ConstructConvexHull and ComputePlanarHullFallback. ConstructConvexHull reads positions
 * from an input Geometry, builds a hull with the chosen algorithm and writes it as a triangle mesh
 * into an output Geometry. ComputePlanarHullFallback triangulates flat point sets in a fitted
 * plane. Local helpers write points into a Geometry's vertex table and read back its positions and
 * definition-channel triangles, so written meshes can be compared with direct builder output,
 * volumes and areas. The cases cover vertex renumbering, writing over the input, what each
 * coplanar policy does with input that has no volume, and float against double.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "HullTestSupport.h"
#include "ShellWrap/ConstructConvexHull.h"
#include "ShellWrap/QuickHull.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// Sizes the vertex table to the point count before any position is set; an empty buffer gives a
// table of zero vertices.
void Fill(Geometry& geometry, const Buffer<Vector3d>& points) {
    geometry.setupVertexTable(points.size());
    for (u32 i = 0; i < points.size(); ++i) {
        geometry.setPosition(i, points[i]);
    }
}

// The definition channel's triangles as written.
Triangles TrianglesOf(const Geometry& geometry) {
    Triangles triangles;
    // The definition channel's indices sit in one flat column starting at its index offset, three
    // entries per triangle.
    const auto& column = geometry.primitiveColumn(PrimitiveProperty::e_definition);
    const u32 base = geometry.indexOffset(PrimitiveProperty::e_definition);
    const u32 entries = geometry.primitiveCount(PrimitiveProperty::e_definition);
    // The i + 2 < entries bound drops a trailing one or two entries; with 7 entries, triangles
    // start only at 0 and 3.
    for (u32 i = 0; i + 2 < entries; i += 3) {
        triangles.push_back({column.getDouble(base + i), column.getDouble(base + i + 1),
                             column.getDouble(base + i + 2)});
    }
    return triangles;
}

Buffer<Vector3d> PositionsOf(const Geometry& geometry) {
    Buffer<Vector3d> points;
    for (u32 i = 0; i < geometry.vertexCount(); ++i) {
        points.push_back(geometry.position(i));
    }
    return points;
}

// A cube's corners with its centre between them (index 4).
Buffer<Vector3d> CubeWithCentre() {
    Buffer<Vector3d> points = CubeCorners(2.0);
    // Inserting at 4 puts the centre between the fourth and fifth corner, so an interior point
    // sits mid-buffer and the last four corners move to indices 5 to 8.
    points.insert(4, {1.0, 1.0, 1.0});
    return points;
}

// A unit square in the z = 0 plane: flat, so it has no volume and exercises the coplanar policies.
const Buffer<Vector3d> kSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(ConstructConvexHullTest, UsedPointsAreRenumberedInOrderOfFirstUse) {
    const Buffer<Vector3d> points = CubeWithCentre();
    Geometry input, output;
    Fill(input, points);
    ConstructConvexHull<double>(input, output, HullAlgorithm::e_quick_hull,
                                HullVertexMode::e_used_points, HullCoplanarPolicy::e_keep_output,
                                1e-9);
    // A direct QuickHull build on the same points gives the reference triangle order from which
    // the expected renumbering is derived.
    Triangles direct;
    QuickHull<double>::Build(points, direct, 1e-9);
    ASSERT_EQ(direct.size(), 12u);

    // Lists each vertex index the first time it appears while the triangles are scanned in order.
    // For example, a first triangle (0, 2, 1) would make those output vertices 0, 1 and 2. The
    // centre (index 4) never appears, so 8 of the 9 points remain.
    std::vector<u32> order;
    for (const auto& t : direct) {
        for (u32 k = 0; k < 3; ++k) {
            if (std::find(order.begin(), order.end(), t[k]) == order.end()) {
                order.push_back(t[k]);
            }
        }
    }
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(output.vertexCount(), 8u);
    const Buffer<Vector3d> written = PositionsOf(output);
    // Output vertex i must be the i-th input point in order of first use.
    for (u32 i = 0; i < order.size(); ++i) {
        EXPECT_EQ(written[i], points[order[i]]) << i;
    }
    const Triangles triangles = TrianglesOf(output);
    ASSERT_EQ(triangles.size(), 12u);
    // The written triangles keep the direct build's order and corner order, and only their indices
    // are renumbered.
    for (u32 i = 0; i < 12; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(written[triangles[i][k]], points[direct[i][k]]);
        }
    }
    EXPECT_EQ(output.getGeometryType(), GeometryType::e_triangles);
    EXPECT_EQ(output.mode(PrimitiveProperty::e_definition), PrimitiveMode::e_triangles);
    // 36 render entries are three indices for each of the 12 triangles.
    EXPECT_EQ(output.primitiveCount(PrimitiveProperty::e_render), 36u);
    // A cube of side 2 has volume 8, and the centre point adds nothing to the hull.
    EXPECT_NEAR(MeshVolume(written, triangles), 8.0, 1e-9);
}

TEST(ConstructConvexHullTest, AllPointsKeepTheirIndices) {
    const Buffer<Vector3d> points = CubeWithCentre();
    Geometry input, output;
    Fill(input, points);
    for (HullAlgorithm algorithm : {HullAlgorithm::e_quick_hull, HullAlgorithm::e_incremental,
                                    HullAlgorithm::e_gift_wrapping}) {
        // The same output Geometry is reused for each algorithm, so the exact count of 12 shows
        // each call replaces the previous mesh rather than adding to it.
        ConstructConvexHull<float>(input, output, algorithm, HullVertexMode::e_all_points,
                                   HullCoplanarPolicy::e_keep_output, 1e-6f);
        // In all-points mode every input position stays at its own index, the unused centre
        // included.
        EXPECT_EQ(PositionsOf(output), points);
        const Triangles triangles = TrianglesOf(output);
        EXPECT_EQ(triangles.size(), 12u);
        EXPECT_FALSE(UsedVertices(triangles).count(4));
        EXPECT_NEAR(MeshVolume(points, triangles), 8.0, 1e-9);
    }
}

TEST(ConstructConvexHullTest, OutputMayBeTheInput) {
    Geometry geometry;
    Fill(geometry, CubeWithCentre());
    // The input and output are the same object, so the hull must be taken from the positions
    // before they are replaced by the 8 used corners.
    ConstructConvexHull<double>(geometry, geometry, HullAlgorithm::e_incremental,
                                HullVertexMode::e_used_points, HullCoplanarPolicy::e_keep_output,
                                1e-9);
    EXPECT_EQ(geometry.vertexCount(), 8u);
    EXPECT_EQ(TrianglesOf(geometry).size(), 12u);
}

TEST(ConstructConvexHullTest, KeepPolicyLeavesTheOutputUntouched) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Under e_keep_output, input that yields no hull (no points, too few, flat, or containing NaN)
    // must leave the cube hull written earlier as it was.
    const std::vector<std::pair<const char*, Buffer<Vector3d>>> cases{
        {"no points", {}},
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"square", kSquare},
        {"not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, 0, 0}}},
    };
    for (const auto& [name, points] : cases) {
        Geometry cube, input, output;
        Fill(cube, CubeCorners(1.0));
        ConstructConvexHull<double>(cube, output, HullAlgorithm::e_quick_hull,
                                    HullVertexMode::e_used_points,
                                    HullCoplanarPolicy::e_keep_output, 1e-9);
        // The revision is recorded after the cube hull is written, so an equal value after the
        // second call shows that call wrote nothing.
        const u64 revision = output.revision();
        Fill(input, points);
        ConstructConvexHull<double>(input, output, HullAlgorithm::e_quick_hull,
                                    HullVertexMode::e_used_points,
                                    HullCoplanarPolicy::e_keep_output, 1e-9);
        EXPECT_EQ(output.revision(), revision) << name;
        EXPECT_EQ(output.vertexCount(), 8u) << name;
        EXPECT_EQ(TrianglesOf(output).size(), 12u) << name;
    }
}

TEST(ConstructConvexHullTest, CoplanarPolicies) {
    Geometry input;
    Fill(input, kSquare);
    Geometry oneSided, twoSided;
    // For the flat square, e_planar writes two triangles. e_planar_both_sides writes those same
    // two, followed by reversed copies, four in all.
    ConstructConvexHull<double>(input, oneSided, HullAlgorithm::e_quick_hull,
                                HullVertexMode::e_all_points, HullCoplanarPolicy::e_planar, 1e-9);
    ConstructConvexHull<double>(input, twoSided, HullAlgorithm::e_quick_hull,
                                HullVertexMode::e_all_points,
                                HullCoplanarPolicy::e_planar_both_sides, 1e-9);
    const Triangles front = TrianglesOf(oneSided);
    const Triangles both = TrianglesOf(twoSided);
    ASSERT_EQ(front.size(), 2u);
    ASSERT_EQ(both.size(), 4u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(both[i], front[i]);
        // Swapping corners 1 and 2 reverses the winding: (a, b, c) becomes (a, c, b).
        const Vector<3, unsigned int> reversed(front[i][0], front[i][2], front[i][1]);
        EXPECT_EQ(both[i + 2], reversed);
    }
    // Both triangles face the same way and cover the square.
    double area = 0.0;
    for (const auto& t : front) {
        // Half the z component of the edge cross product is the signed area in the z = 0 plane.
        // Two halves of 0.5 with the same sign sum to 1, while opposite windings would cancel to
        // 0.
        area += (kSquare[t[1]] - kSquare[t[0]]).cross(kSquare[t[2]] - kSquare[t[0]]).z() / 2.0;
    }
    EXPECT_NEAR(std::abs(area), 1.0, 1e-12);

    // Float gives the same triangulation.
    Geometry fromFloat;
    ConstructConvexHull<float>(input, fromFloat, HullAlgorithm::e_quick_hull,
                               HullVertexMode::e_all_points, HullCoplanarPolicy::e_planar, 1e-6f);
    EXPECT_EQ(TrianglesOf(fromFloat).size(), 2u);
}

TEST(ConstructConvexHullTest, RoundingIsNoVolume) {
    // A flat grid in a turned plane with epsilon 0: the rounding of its (float) coordinates
    // gives it no volume, so it is triangulated in its plane (not wrapped as a sliver solid).
    const Vector3d u = Vector3d(1, 2, 2) / 3.0, v = Vector3d(2, 1, -2) / 3.0;
    Buffer<Vector3d> points;
    for (int i = 0; i < 16; ++i) {
        // A 4 x 4 grid: i % 4 steps by 1/3 along u up to 1, and i / 4 steps by 1/7 along v up to
        // 3/7, so the grid covers a 1 by 3/7 rectangle.
        points.push_back(Vector3d(0.1, 0.7, -1.3) + u * (i % 4 / 3.0) + v * (i / 4 / 7.0));
    }
    Geometry input;
    Fill(input, points);
    for (HullAlgorithm algorithm : {HullAlgorithm::e_quick_hull, HullAlgorithm::e_incremental,
                                    HullAlgorithm::e_gift_wrapping}) {
        Geometry output;
        ConstructConvexHull<float>(input, output, algorithm, HullVertexMode::e_all_points,
                                   HullCoplanarPolicy::e_planar, 0.0f);
        const Triangles triangles = TrianglesOf(output);
        // 18 is the count for a triangulation through all 16 grid points, 2 * 16 - 12 - 2 with 12
        // points on the border; rounding may add more.
        EXPECT_GE(triangles.size(), 18u) << int(algorithm);
        double area = 0.0;
        for (const auto& t : triangles) {
            // Unsigned areas are summed, so a total of 3/7 requires the triangles to cover the
            // rectangle without overlap.
            area +=
                (points[t[1]] - points[t[0]]).cross(points[t[2]] - points[t[0]]).magnitude() / 2;
        }
        EXPECT_NEAR(area, 3.0 / 7.0, 1e-6) << int(algorithm);
    }
}

TEST(ConstructConvexHullTest, UnknownChoicesWriteAnEmptyMesh) {
    struct Case {
        const char* name;
        Buffer<Vector3d> points;
        HullAlgorithm algorithm;
        HullCoplanarPolicy policy;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike the keep policy, an unknown algorithm or policy, and a planar policy that finds no
    // plane, clear the output to an empty triangle geometry.
    const std::vector<Case> cases{
        {"unknown algorithm", CubeCorners(1.0), HullAlgorithm(3), HullCoplanarPolicy::e_planar},
        {"unknown policy", kSquare, HullAlgorithm::e_quick_hull, HullCoplanarPolicy(7)},
        {"planar without points", {}, HullAlgorithm::e_quick_hull, HullCoplanarPolicy::e_planar},
        {"planar on a line",
         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
         HullAlgorithm::e_quick_hull,
         HullCoplanarPolicy::e_planar_both_sides},
        {"planar with NaN",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}},
         HullAlgorithm::e_quick_hull,
         HullCoplanarPolicy::e_planar},
    };
    for (const Case& c : cases) {
        Geometry input, output;
        Fill(output, CubeCorners(1.0));
        // A triangle is written into the output first, so the zero counts show that the definition
        // channel was cleared.
        output.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles,
                             Buffer<u32>{0, 1, 2});
        Fill(input, c.points);
        ConstructConvexHull<double>(input, output, c.algorithm, HullVertexMode::e_used_points,
                                    c.policy, 1e-9);
        EXPECT_EQ(output.vertexCount(), 0u) << c.name;
        EXPECT_EQ(output.primitiveCount(PrimitiveProperty::e_definition), 0u) << c.name;
        EXPECT_EQ(output.primitiveCount(PrimitiveProperty::e_render), 0u) << c.name;
        EXPECT_EQ(output.getGeometryType(), GeometryType::e_triangles) << c.name;
    }
}

TEST(ConstructConvexHullTest, RandomCloudMatchesQhull) {
    // 500 clustered points from seed 5 must give as many hull vertices as the Qhull oracle and its
    // volume within a relative 1e-5.
    const Buffer<Vector3d> cloud = RandomCloud(Cloud::Clustered, 500, 5);
    const QhullResult oracle = QhullOf(cloud);
    Geometry input, output;
    Fill(input, cloud);
    ConstructConvexHull<double>(input, output, HullAlgorithm::e_quick_hull,
                                HullVertexMode::e_used_points, HullCoplanarPolicy::e_keep_output,
                                1e-9);
    EXPECT_EQ(output.vertexCount(), oracle.vertices.size());
    // Positions are stored as float; the volume agrees to float precision.
    EXPECT_NEAR(MeshVolume(PositionsOf(output), TrianglesOf(output)), oracle.volume,
                1e-5 * oracle.volume);
}

TEST(ComputePlanarHullFallbackTest, TriangulatesInTheFittedPlane) {
    // A hexagon with its centre in a tilted plane.
    Buffer<Vector3d> points;
    // u = (1, 1, 0) / √2 and v = (-1, 1, 2) / √6 have u · v = 0, so the six points form a regular
    // unit hexagon around (5, 5, 5), and the centre is index 0.
    const Vector3d u = Vector3d(1, 1, 0).normalized(), v = Vector3d(-1, 1, 2).normalized();
    points.push_back(Vector3d(5, 5, 5));
    for (int k = 0; k < 6; ++k) {
        const double a = k * std::acos(-1.0) / 3.0;
        points.push_back(Vector3d(5, 5, 5) + u * std::cos(a) + v * std::sin(a));
    }
    for (bool bothSides : {false, true}) {
        // The triangles start non-empty, so the counts below show that the call replaces their
        // contents.
        Triangles triangles{{7, 7, 7}};
        ComputePlanarHullFallback<double>(points, 0.0, bothSides, triangles);
        // Six triangles for one side means the centre is used, as in a fan over the hexagon's six
        // edges; both sides double this to 12.
        ASSERT_EQ(triangles.size(), bothSides ? 12u : 6u);
        const Vector3d first = (points[triangles[0][1]] - points[triangles[0][0]])
                                   .cross(points[triangles[0][2]] - points[triangles[0][0]]);
        // Only the first six triangles, one side's worth, are checked to share the first
        // triangle's orientation.
        for (u32 i = 0; i < 6; ++i) {
            const auto& t = triangles[i];
            const Vector3d n = (points[t[1]] - points[t[0]]).cross(points[t[2]] - points[t[0]]);
            EXPECT_GT(n.dot(first), 0.0);  // one orientation throughout
        }
        Triangles fromFloat;
        ComputePlanarHullFallback<float>(Convert<float>(points), 0.0f, bothSides, fromFloat);
        EXPECT_EQ(fromFloat.size(), triangles.size());
    }
}

TEST(ComputePlanarHullFallbackTest, NoPlaneGivesNoTriangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sets with no plane through them, or with a NaN coordinate, must clear the triangles in both
    // precisions and with either side setting.
    const std::vector<std::pair<const char*, Buffer<Vector3d>>> cases{
        {"empty", {}},
        {"two points", {{0, 0, 0}, {1, 2, 3}}},
        {"one point repeated", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        {"two distinct points", {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}}},
        {"collinear", {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {-1, -2, -3}}},
        {"not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, nan, 0}}},
    };
    for (const auto& [name, points] : cases) {
        Triangles triangles{{1, 2, 3}};
        ComputePlanarHullFallback<double>(points, 1e-9, true, triangles);
        EXPECT_TRUE(triangles.empty()) << name;
        Triangles fromFloat{{1, 2, 3}};
        ComputePlanarHullFallback<float>(Convert<float>(points), 1e-6f, false, fromFloat);
        EXPECT_TRUE(fromFloat.empty()) << name << " (float)";
    }
}

TEST(ComputePlanarHullFallbackTest, PointsOnALineGiveNoSlivers) {
    // Points on lines in general directions: their coordinates are rounded, so they are only
    // nearly collinear, and a plane fitted to them is arbitrary.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> uniform(-10.0, 10.0);
    for (u32 trial = 0; trial < 200; ++trial) {
        const Vector3d origin(uniform(rng), uniform(rng), uniform(rng));
        const Vector3d direction(uniform(rng), uniform(rng), uniform(rng));
        Buffer<Vector3d> points;
        // Each trial takes 3 to 42 points. Odd trials spread them over 100 times the direction and
        // even trials over 0.01 times, so both long and very short lines are checked.
        for (u32 k = 0; k < 3 + trial % 40; ++k) {
            points.push_back(origin + direction * uniform(rng) * (trial % 2 ? 100.0 : 0.01));
        }
        Triangles triangles;
        ComputePlanarHullFallback<double>(points, 1e-9, false, triangles);
        EXPECT_TRUE(triangles.empty()) << trial;
        Triangles fromFloat;
        ComputePlanarHullFallback<float>(Convert<float>(points), 1e-6f, true, fromFloat);
        EXPECT_TRUE(fromFloat.empty()) << trial << " (float)";
    }
}

TEST(ComputePlanarHullFallbackTest, ThinStripsAreStillTriangulated) {
    // A 200 x 0.5 strip of points, tilted and far from the origin.
    const Vector3d u = Vector3d(3, 1, 2).normalized();
    // v = u × z, normalised, is a unit vector perpendicular to u, so u and v span the strip's
    // tilted plane.
    const Vector3d v = u.cross(Vector3d(0, 0, 1)).normalized();
    Buffer<Vector3d> strip;
    // 21 by 2 points: 20 steps of 10 along u give length 200, and one step of 0.5 along v gives
    // width 0.5.
    for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 1; ++j) {
            strip.push_back(Vector3d(300, -200, 50) + u * (10.0 * i) + v * (0.5 * j));
        }
    }
    for (bool asFloat : {false, true}) {
        Triangles triangles;
        if (asFloat) {
            ComputePlanarHullFallback<float>(Convert<float>(strip), 1e-6f, false, triangles);
        } else {
            ComputePlanarHullFallback<double>(strip, 1e-9, false, triangles);
        }
        // At least the 40 of the exact strip; rounding may add slivers along its long sides.
        EXPECT_GE(triangles.size(), 40u) << asFloat;
        double area = 0.0;
        for (const auto& t : triangles) {
            area += (strip[t[1]] - strip[t[0]]).cross(strip[t[2]] - strip[t[0]]).magnitude() / 2;
        }
        // 200 × 0.5 = 100, and slivers along the sides may add only a little area.
        EXPECT_NEAR(area, 100.0, 1e-3) << asFloat;
    }
}

}  // namespace
