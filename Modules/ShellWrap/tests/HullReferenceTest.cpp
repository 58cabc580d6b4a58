/*
 * Checks that the QuickHull, IncrementalHull and GiftWrappingHull builders give exactly the
 * triangles of their slow reference versions, in the same order. The checks run in float and
 * double on random clouds and on a small hand-made set. A large cloud exercises QuickHull's face
 * compaction, and a further test requires float and double builds of the same coordinates to
 * agree.
 */
#include <gtest/gtest.h>

#include "HullReference.h"
#include "HullTestSupport.h"
#include "ShellWrap/GiftWrappingHull.h"
#include "ShellWrap/IncrementalHull.h"
#include "ShellWrap/QuickHull.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// Turns builder output into the reference's list of triangles, keeping order and winding so that
// the two can be compared with EXPECT_EQ.
std::vector<Reference::Tri> AsList(const Triangles& triangles) {
    std::vector<Reference::Tri> out;
    for (const auto& t : triangles) {
        out.push_back({t[0], t[1], t[2]});
    }
    return out;
}

// Pairs a builder's Build, which takes the points, the output and epsilon, with the reference
// function it must match.
template <class T>
struct Pair {
    const char* name;
    void (*build)(const Buffer<Vector<3, T>>&, Triangles&, T);
    std::vector<Reference::Tri> (*reference)(const Buffer<Vector<3, T>>&, T);
};

template <class T>
std::vector<Pair<T>> Pairs() {
    return {{"QuickHull", &QuickHull<T>::Build, &Reference::QuickHull<T>},
            {"IncrementalHull", &IncrementalHull<T>::Build, &Reference::IncrementalHull<T>},
            {"GiftWrappingHull", &GiftWrappingHull<T>::Build, &Reference::GiftWrappingHull<T>}};
}

template <class T>
class HullReferenceTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HullReferenceTest, Precisions);

// Points in general position: the builders' shortcuts must not change a single face or its
// place in the output.
TYPED_TEST(HullReferenceTest, SameFacesInTheSameOrderAsThePlainAlgorithm) {
    using T = TypeParam;
    // float gets a larger epsilon than double.
    const T epsilon = sizeof(T) == 4 ? T(1e-6) : T(1e-9);
    for (Cloud kind : {Cloud::UniformCube, Cloud::SphereSurface, Cloud::Clustered}) {
        for (u32 seed : {4u, 5u}) {
            const auto points = Convert<T>(RandomCloud(kind, 150, seed));
            for (const auto& pair : Pairs<T>()) {
                SCOPED_TRACE(::testing::Message()
                             << pair.name << " cloud " << int(kind) << " seed " << seed);
                Triangles triangles;
                pair.build(points, triangles, epsilon);
                const auto expected = pair.reference(points, epsilon);
                // Requiring more than the 4 triangles of a bare tetrahedron stops two empty or
                // trivial results from passing as a match.
                ASSERT_GT(expected.size(), 4u);
                EXPECT_EQ(AsList(triangles), expected);
            }
        }
    }
    // A small tetrahedron with points inside and a few outside, in metres.
    Buffer<Vector3d> small{{0, 0, 0},          {2e-3, 0, 0},       {0, 3e-3, 0},       {0, 0, 4e-3},
                           {4e-4, 5e-4, 6e-4}, {3e-3, 3e-3, 3e-3}, {-1e-3, 2e-4, 1e-4}};
    // Three of the extra points lie outside the tetrahedron and one lies inside. For (4e-4, 5e-4,
    // 6e-4), x/2e-3 + y/3e-3 + z/4e-3 is about 0.52, which is below 1.
    const auto points = Convert<T>(small);
    for (const auto& pair : Pairs<T>()) {
        Triangles triangles;
        pair.build(points, triangles, T(1e-6));
        EXPECT_EQ(AsList(triangles), pair.reference(points, T(1e-6))) << pair.name;
    }
}

TEST(HullReferenceTest, QuickHullMatchesThroughCompaction) {
    // Enough points for dead faces to be dropped from the face store several times.
    for (Cloud kind : {Cloud::UniformCube, Cloud::SphereSurface}) {
        const auto points = RandomCloud(kind, 3000, 9);
        Triangles triangles;
        QuickHull<double>::Build(points, triangles, 1e-9);
        EXPECT_EQ(AsList(triangles), Reference::QuickHull(points, 1e-9)) << int(kind);
    }
}

TEST(HullReferenceTest, FloatAndDoubleGiveTheSameFaces) {
    // The same coordinates in both precisions: each builder gives the same list.
    for (Cloud kind : {Cloud::UniformCube, Cloud::SphereSurface, Cloud::Clustered}) {
        // Rounding through float first gives both precisions exactly the same coordinate values.
        const auto doubles = Convert<double>(Convert<float>(RandomCloud(kind, 300, 8)));
        const auto floats = Convert<float>(doubles);
        const auto d = Pairs<double>();
        const auto f = Pairs<float>();
        // Index b names the same builder in both lists, because Pairs builds them in the same
        // order.
        for (u32 b = 0; b < 3; ++b) {
            Triangles fromDouble, fromFloat;
            d[b].build(doubles, fromDouble, 1e-9);
            f[b].build(floats, fromFloat, 1e-6f);
            ASSERT_GT(fromDouble.size(), 4u);
            EXPECT_EQ(AsList(fromFloat), AsList(fromDouble)) << d[b].name << " cloud " << int(kind);
        }
    }
}

}  // namespace
