/*
 * Tests QuickHull, IncrementalHull and GiftWrappingHull through their common Build(points,
 * triangles, epsilon) signature, in float and in double. Tables of builders let each case run all
 * three or only the two simplex builders. Results are checked for face count, closed manifold
 * topology, outward faces, all points below every face, volume, and agreement with a Qhull oracle
 * on random clouds. The inputs include sets without volume, NaN and infinity, duplicates, coplanar
 * and rotated grids, tiny objects and coarse tolerances.
 */
#include <gtest/gtest.h>

#include <limits>

#include "HullTestSupport.h"
#include "Plintor/Matrix.h"
#include "ShellWrap/GiftWrappingHull.h"
#include "ShellWrap/IncrementalHull.h"
#include "ShellWrap/QuickHull.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// The three builders behind one signature, for tables over algorithms.
template <class T>
using BuildFunction = void (*)(const Buffer<Vector<3, T>>&, Triangles&, T);

// Pairs a build function with the name used in failure messages.
template <class T>
struct Builder {
    const char* name;
    BuildFunction<T> build;
};

template <class T>
std::vector<Builder<T>> AllBuilders() {
    return {{"QuickHull", &QuickHull<T>::Build},
            {"IncrementalHull", &IncrementalHull<T>::Build},
            {"GiftWrappingHull", &GiftWrappingHull<T>::Build}};
}

// Only the two builders the later cases treat as simplex builders; they are the ones expected to
// reject every set without volume.
template <class T>
std::vector<Builder<T>> SimplexBuilders() {
    return {{"QuickHull", &QuickHull<T>::Build}, {"IncrementalHull", &IncrementalHull<T>::Build}};
}

// A right tetrahedron with legs 2, 3 and 4 on the axes, so its volume is 2 · 3 · 4 / 6 = 4.
const Buffer<Vector3d> kTetrahedron{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}};

// For a convex hull the centroid of the points lies inside. Each face's normal (b - a) × (c - a)
// must therefore point away from it, measured at the face centre.
template <class T>
void ExpectOutwardFaces(const Buffer<Vector<3, T>>& points, const Triangles& triangles,
                        const char* name) {
    Vector3d centroid;
    for (const auto& p : points) {
        centroid += Vector3d(p);
    }
    centroid /= double(points.size());
    for (const auto& t : triangles) {
        const Vector3d a(points[t[0]]), b(points[t[1]]), c(points[t[2]]);
        EXPECT_GT((b - a).cross(c - a).dot((a + b + c) / 3.0 - centroid), 0.0) << name;
    }
}

template <class T>
class ConvexHullBuilderTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
// Each typed test runs once with float and once with double.
TYPED_TEST_SUITE(ConvexHullBuilderTest, Precisions);

TYPED_TEST(ConvexHullBuilderTest, TetrahedronHasFourOutwardFaces) {
    using T = TypeParam;
    const auto points = Convert<T>(kTetrahedron);
    for (const auto& builder : AllBuilders<T>()) {
        Triangles triangles{{9, 9, 9}};  // cleared by the build
        builder.build(points, triangles, T(1e-6));
        EXPECT_EQ(triangles.size(), 4u) << builder.name;
        EXPECT_TRUE(IsClosedManifold(triangles)) << builder.name;
        ExpectOutwardFaces(points, triangles, builder.name);
        EXPECT_NEAR(MeshVolume(points, triangles), 4.0, 1e-5) << builder.name;
    }
}

TYPED_TEST(ConvexHullBuilderTest, CubeHasTwelveOutwardFaces) {
    using T = TypeParam;
    const auto points = Convert<T>(CubeCorners(2.0));
    for (const auto& builder : AllBuilders<T>()) {
        Triangles triangles;
        builder.build(points, triangles, T(1e-6));
        EXPECT_EQ(triangles.size(), 12u) << builder.name;
        EXPECT_TRUE(IsClosedManifold(triangles)) << builder.name;
        ExpectOutwardFaces(points, triangles, builder.name);
        EXPECT_NEAR(MeshVolume(points, triangles), 8.0, 1e-5) << builder.name;
    }
}

TYPED_TEST(ConvexHullBuilderTest, InteriorPointsAreInNoTriangle) {
    using T = TypeParam;
    Buffer<Vector3d> cloud = CubeCorners(1.0);
    // corners is 8, the number of hull vertices expected.
    const u32 corners = cloud.size();
    // Interior points first, between and after the corners, so order cannot hide them.
    cloud.insert(0, {0.5, 0.5, 0.5});
    // After the insert at 0 the corners sit at 1 to 8. Inserting at 4 places a second interior
    // point among them, so the interior points end at 0, 4, 10 and 11.
    cloud.insert(4, {0.25, 0.75, 0.5});
    cloud.push_back({0.9, 0.1, 0.2});
    // This point is 0.001 below the top face, far more than epsilon, so it still counts as
    // interior.
    cloud.push_back({0.5, 0.5, 0.999});
    const auto points = Convert<T>(cloud);
    for (const auto& builder : AllBuilders<T>()) {
        Triangles triangles;
        builder.build(points, triangles, T(1e-6));
        const auto used = UsedVertices(triangles);
        EXPECT_EQ(used.size(), corners) << builder.name;
        for (u32 interior : {0u, 4u, 10u, 11u}) {
            EXPECT_FALSE(used.count(interior)) << builder.name << " uses point " << interior;
        }
        EXPECT_NEAR(MeshVolume(points, triangles), 1.0, 1e-5) << builder.name;
    }
}

TYPED_TEST(ConvexHullBuilderTest, PointsOnFacesAndEdgesAreLeftOut) {
    using T = TypeParam;
    Buffer<Vector3d> cloud;
    // Face centres and edge midpoints before, and a grid on the top face after, the corners.
    cloud.push_back({0.5, 0.5, 0.0});
    cloud.push_back({0.5, 0.0, 0.0});
    cloud.push_back({1.0, 0.5, 0.5});
    for (const auto& corner : CubeCorners(1.0)) {
        cloud.push_back(corner);
    }
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            // Skips the four grid corners (i and j both 0 or 4), which coincide with cube corners,
            // leaving 21 points on the top face and its edges.
            if ((i % 4) != 0 || (j % 4) != 0) {
                cloud.push_back({i * 0.25, j * 0.25, 1.0});
            }
        }
    }
    const auto points = Convert<T>(cloud);
    for (const auto& builder : AllBuilders<T>()) {
        Triangles triangles;
        builder.build(points, triangles, T(1e-6));
        EXPECT_TRUE(IsClosedManifold(triangles)) << builder.name;
        // The 1e-6 tolerance admits the points that lie exactly on faces.
        EXPECT_TRUE(AllPointsBelowFaces(points, triangles, 1e-6)) << builder.name;
        EXPECT_NEAR(MeshVolume(points, triangles), 1.0, 1e-5) << builder.name;
    }
    // The simplex builders keep the first axis extremes even when they lie on a face (here the
    // centre of the face x = 1); gift wrapping triangulates each flat facet from its corners.
    Triangles triangles;
    GiftWrappingHull<T>::Build(points, triangles, T(1e-6));
    // Only gift wrapping gets exact counts, because the simplex builders may keep point 2.
    EXPECT_EQ(triangles.size(), 12u);
    EXPECT_EQ(UsedVertices(triangles), (std::set<u32>{3, 4, 5, 6, 7, 8, 9, 10}));
}

TYPED_TEST(ConvexHullBuilderTest, SetsWithoutVolumeGiveNoTriangles) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const std::vector<std::pair<const char*, Buffer<Vector<3, T>>>> cases{
        {"empty", {}},
        {"three points", MakePoints<T>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})},
        {"all equal", MakePoints<T>({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}})},
        {"collinear", MakePoints<T>({{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {-1, -2, -3}})},
        {"coplanar", MakePoints<T>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.2, 0}})},
        {"wide slab thinner than epsilon",
         MakePoints<T>({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}, {50, 50, 5e-7}})},
        {"not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, 0, 0}}},
        {"infinite", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, T(INFINITY)}}},
    };
    // Every case must clear the initial triangle. The slab spans 100 by 100 but is only 5e-7 high,
    // below the epsilon of 1e-6.
    for (const auto& [name, points] : cases) {
        for (const auto& builder : SimplexBuilders<T>()) {
            Triangles triangles{{1, 2, 3}};
            builder.build(points, triangles, T(1e-6));
            EXPECT_TRUE(triangles.empty()) << builder.name << ": " << name;
        }
    }
    // Gift wrapping needs no simplex but still refuses what it cannot hull.
    for (const auto& [name, points] : {cases[0], cases[1], cases[6], cases[7]}) {
        Triangles triangles{{1, 2, 3}};
        GiftWrappingHull<T>::Build(points, triangles, T(1e-6));
        EXPECT_TRUE(triangles.empty()) << "GiftWrappingHull: " << name;
    }
}

TYPED_TEST(ConvexHullBuilderTest, SmallObjectsInMetres) {
    using T = TypeParam;
    // A 1 mm tetrahedron and cube in metres, with a micrometre epsilon.
    Buffer<Vector3d> tetra = kTetrahedron;
    for (auto& p : tetra) {
        // Scaling by 1e-3 makes the tetrahedron's legs 2, 3 and 4 millimetres, about a thousand
        // times the epsilon.
        p *= 1e-3;
    }
    const auto tetraPoints = Convert<T>(tetra);
    for (const auto& builder : AllBuilders<T>()) {
        Triangles triangles;
        builder.build(tetraPoints, triangles, T(1e-6));
        EXPECT_EQ(triangles.size(), 4u) << builder.name;
    }
    const auto cubePoints = Convert<T>(CubeCorners(1e-3));
    // The millimetre cube is checked only with the simplex builders.
    for (const auto& builder : SimplexBuilders<T>()) {
        Triangles triangles;
        builder.build(cubePoints, triangles, T(1e-6));
        EXPECT_EQ(triangles.size(), 12u) << builder.name;
    }
}

TEST(ConvexHullBuilderTest, FirstExtremeWinsTies) {
    // Duplicates of the cube corners after the corners: the hull uses the first copies only.
    Buffer<Vector3d> points = CubeCorners(1.0);
    for (u32 i = 0; i < 8; ++i) {
        // The second copies get indices 8 to 15, so any used index below 8 means a first copy.
        points.push_back(points[i]);
    }
    for (const auto& builder : AllBuilders<double>()) {
        Triangles triangles;
        builder.build(points, triangles, 1e-9);
        EXPECT_EQ(triangles.size(), 12u) << builder.name;
        EXPECT_TRUE(IsClosedManifold(triangles)) << builder.name;
        for (u32 v : UsedVertices(triangles)) {
            EXPECT_LT(v, 8u) << builder.name;
        }
    }
}

TEST(ConvexHullBuilderTest, FloatAndDoubleAgree) {
    for (Cloud kind : {Cloud::UniformCube, Cloud::SphereSurface, Cloud::Clustered}) {
        // Round through float so both builds see the same coordinates.
        const auto points = Convert<double>(Convert<float>(RandomCloud(kind, 300, 7)));
        const auto floats = Convert<float>(points);
        // b picks the same builder from both tables, which list the builders in the same order.
        for (u32 b = 0; b < 3; ++b) {
            Triangles fromDouble, fromFloat;
            AllBuilders<double>()[b].build(points, fromDouble, 1e-9);
            AllBuilders<float>()[b].build(floats, fromFloat, 1e-6f);
            EXPECT_EQ(UsedVertices(fromFloat), UsedVertices(fromDouble))
                << AllBuilders<double>()[b].name << " cloud " << int(kind);
            // The volumes must agree within a relative 1e-4 of the double result.
            EXPECT_NEAR(MeshVolume(floats, fromFloat), MeshVolume(points, fromDouble),
                        1e-4 * std::abs(MeshVolume(points, fromDouble)));
        }
    }
}

TEST(ConvexHullBuilderTest, RandomCloudsMatchQhull) {
    for (Cloud kind : {Cloud::UniformCube, Cloud::SphereSurface, Cloud::Clustered}) {
        for (u32 seed : {1u, 2u, 3u}) {
            const auto points = RandomCloud(kind, 400, seed);
            const QhullResult oracle = QhullOf(points);
            ASSERT_TRUE(oracle.ok);
            // The oracle must have something to say: inner points for the filled clouds.
            ASSERT_GT(oracle.volume, 1.0);
            ASSERT_GE(oracle.vertices.size(), 4u);
            // Sphere-surface clouds can have most points on the hull, so only the filled clouds
            // must leave more than half of them inside.
            if (kind != Cloud::SphereSurface) {
                ASSERT_LT(oracle.vertices.size(), points.size() / 2);
            }
            for (const auto& builder : AllBuilders<double>()) {
                SCOPED_TRACE(::testing::Message()
                             << builder.name << " cloud " << int(kind) << " seed " << seed);
                Triangles triangles;
                builder.build(points, triangles, 1e-9);
                EXPECT_EQ(UsedVertices(triangles), oracle.vertices);
                // With epsilon 1e-9 the volume must match the oracle within a relative 1e-9.
                EXPECT_NEAR(MeshVolume(points, triangles), oracle.volume, 1e-9 * oracle.volume);
                EXPECT_TRUE(IsClosedManifold(triangles));
                EXPECT_TRUE(AllPointsBelowFaces(points, triangles, 1e-9));
            }
        }
    }
}

TEST(ConvexHullBuilderTest, RepeatedPointsMakeNoExtraFaces) {
    // Every point three more times, exactly or moved by less than epsilon (as unwelded mesh
    // corners are), shuffled: the hull is that of the points once.
    struct Case {
        const char* name;
        double jitter;
        u32 shapes;  // clouds, and the turned grid when 3
    };
    // Copies of a grid's points moved within epsilon but beyond rounding leave its flat facets
    // bumpy, which gift wrapping cannot wrap consistently (see the README).
    const std::vector<Case> cases{
        {"exact", 0.0, 3}, {"within rounding", 1e-15, 3}, {"within epsilon", 1e-11, 2}};
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const Matrix4d turn = Matrix4d::Rotation(Vector3d(2, -1, 3).normalized(), 0.9);
    for (const Case& c : cases) {
        for (u32 shape = 0; shape < c.shapes; ++shape) {
            Buffer<Vector3d> base;
            if (shape == 2) {
                // 27 points of a 3 x 3 x 3 grid with spacing 1/2: i % 3, i / 3 % 3 and i / 9 give
                // the x, y and z steps, then the grid is turned.
                for (int i = 0; i < 27; ++i) {
                    base.push_back(
                        turn.transformPoint({i % 3 / 2.0, i / 3 % 3 / 2.0, i / 9 / 2.0}));
                }
            } else {
                // Shape 0 is a filled cube cloud and shape 1 a sphere surface, both 60 points from
                // seed 3.
                base = RandomCloud(shape == 0 ? Cloud::UniformCube : Cloud::SphereSurface, 60, 3);
            }
            Buffer<Vector3d> points = base;
            // Three jittered copies give four of each point; with jitter 0 they are exact
            // duplicates.
            for (int copy = 0; copy < 3; ++copy) {
                for (const Vector3d& p : base) {
                    points.push_back(p +
                                     Vector3d(uniform(rng), uniform(rng), uniform(rng)) * c.jitter);
                }
            }
            // The shuffle spreads the copies, so the first copy of a point need not come first.
            std::shuffle(points.begin(), points.end(), rng);
            const QhullResult oracle = QhullOf(points);
            for (const auto& builder : AllBuilders<double>()) {
                SCOPED_TRACE(::testing::Message()
                             << builder.name << " " << c.name << " shape " << shape);
                Triangles triangles;
                builder.build(points, triangles, 1e-9);
                EXPECT_TRUE(IsClosedManifold(triangles));
                EXPECT_NEAR(MeshVolume(points, triangles), oracle.volume, 1e-9 * oracle.volume);
            }
        }
    }
}

TEST(ConvexHullBuilderTest, GridsWithManyCoplanarPoints) {
    // Every hull facet holds many points in its plane; shuffled so that order hides nothing.
    Buffer<Vector3d> grid;
    for (int x = 0; x <= 5; ++x) {
        for (int y = 0; y <= 5; ++y) {
            for (int z = 0; z <= 5; ++z) {
                // Coordinates run 0 to 5, so the hull is a cube of side 5 with volume 125, and
                // each of its faces holds 36 grid points.
                grid.push_back({double(x), double(y), double(z)});
            }
        }
    }
    std::mt19937 rng(3);
    std::shuffle(grid.begin(), grid.end(), rng);
    for (const auto& builder : AllBuilders<double>()) {
        Triangles triangles;
        builder.build(grid, triangles, 1e-9);
        EXPECT_TRUE(IsClosedManifold(triangles)) << builder.name;
        EXPECT_TRUE(AllPointsBelowFaces(grid, triangles, 1e-9)) << builder.name;
        EXPECT_NEAR(MeshVolume(grid, triangles), 125.0, 1e-9) << builder.name;
    }
}

TYPED_TEST(ConvexHullBuilderTest, RotatedGridsStayClosed) {
    // Grid points on the faces and edges of a turned cube: rounding scatters the points of each
    // flat facet slightly off its plane and out of line along its edges.
    using T = TypeParam;
    const std::vector<std::pair<Vector3d, double>> turns{
        {{1, 2, 3}, 0.7}, {{0, 0, 1}, 0.5}, {{1, 1, 0}, 2.1}, {{-3, 1, 2}, 1.3}};
    // Each precision gets zero and then two growing tolerances, 1e-6 and 1e-5 for float or 1e-12
    // and 1e-9 for double.
    const std::vector<T> epsilons{T(0), sizeof(T) == 4 ? T(1e-6) : T(1e-12),
                                  sizeof(T) == 4 ? T(1e-5) : T(1e-9)};
    for (const auto& [axis, angle] : turns) {
        // Rotation and translation keep volume. The 4 x 4 x 4 grid, with spacing 1/3, fills a unit
        // cube, so the expected volume stays 1.
        const Matrix4d turn = Matrix4d::Rotation(axis.normalized(), angle) *
                              Matrix4d::Translation({0.25, -1.5, 0.75});
        Buffer<Vector3d> grid;
        for (int x = 0; x <= 3; ++x) {
            for (int y = 0; y <= 3; ++y) {
                for (int z = 0; z <= 3; ++z) {
                    grid.push_back(turn.transformPoint({x / 3.0, y / 3.0, z / 3.0}));
                }
            }
        }
        const auto points = Convert<T>(grid);
        for (T epsilon : epsilons) {
            for (const auto& builder : AllBuilders<T>()) {
                SCOPED_TRACE(::testing::Message()
                             << builder.name << " turn " << angle << " epsilon " << epsilon);
                Triangles triangles;
                builder.build(points, triangles, epsilon);
                EXPECT_TRUE(IsClosedManifold(triangles));
                EXPECT_NEAR(MeshVolume(points, triangles), 1.0, 1e-5);
            }
        }
    }
}

TEST(ConvexHullBuilderTest, HullsStayClosedWithCoarseTolerances) {
    // An epsilon near the spacing of the points: the faces an added point sees need not form a
    // disk, faces built on their boundary could face inward, and nearly flat neighbours could be
    // merged inconsistently.
    const auto sphere = RandomCloud(Cloud::SphereSurface, 2000, 21);
    const QhullResult oracle = QhullOf(sphere);
    // At 1e-4 and 1e-3 all builders must stay closed and within 0.1% of the oracle's volume.
    for (double epsilon : {1e-4, 1e-3}) {
        for (const auto& builder : AllBuilders<double>()) {
            Triangles triangles;
            builder.build(sphere, triangles, epsilon);
            EXPECT_TRUE(IsClosedManifold(triangles)) << builder.name << " " << epsilon;
            EXPECT_NEAR(MeshVolume(sphere, triangles), oracle.volume, 0.001 * oracle.volume)
                << builder.name << " " << epsilon;
        }
    }
    // The 5000-point cloud is tried only with QuickHull, at tolerances up to 1e-2 and a 1% volume
    // bound.
    const auto large = RandomCloud(Cloud::SphereSurface, 5000, 21);
    const QhullResult largeOracle = QhullOf(large);
    for (double epsilon : {1e-3, 1e-2}) {
        Triangles triangles;
        QuickHull<double>::Build(large, triangles, epsilon);
        EXPECT_TRUE(IsClosedManifold(triangles)) << epsilon;
        EXPECT_NEAR(MeshVolume(large, triangles), largeOracle.volume, 0.01 * largeOracle.volume);
    }
    // 20000 float points with epsilon 1e-5 are held to the 5000-point oracle's volume within 1%.
    const auto dense = Convert<float>(RandomCloud(Cloud::SphereSurface, 20000, 21));
    Triangles triangles;
    QuickHull<float>::Build(dense, triangles, 1e-5f);
    EXPECT_TRUE(IsClosedManifold(triangles));
    EXPECT_NEAR(MeshVolume(dense, triangles), largeOracle.volume, 0.01 * largeOracle.volume);
}

TEST(ConvexHullBuilderTest, QuickHullOnLargeCloudMatchesQhull) {
    // Large enough for the face store to be compacted several times.
    for (Cloud kind : {Cloud::UniformCube, Cloud::SphereSurface}) {
        const auto points = RandomCloud(kind, 20000, 11);
        const QhullResult oracle = QhullOf(points);
        Triangles triangles;
        // A very small epsilon of 1e-12 must still give exactly Qhull's vertex set on these large
        // clouds.
        QuickHull<double>::Build(points, triangles, 1e-12);
        EXPECT_EQ(UsedVertices(triangles), oracle.vertices) << int(kind);
        EXPECT_NEAR(MeshVolume(points, triangles), oracle.volume, 1e-9 * oracle.volume);
        EXPECT_TRUE(IsClosedManifold(triangles));
    }
}

}  // namespace
