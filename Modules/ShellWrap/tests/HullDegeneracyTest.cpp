/*
 * Runs a table of point sets through IsDegeneratePointSet and checks each verdict. Every case is
 * checked in double, and again in float unless the case turns that off. A set counts as degenerate
 * when it is empty, too small, or lies within epsilon of one point, a line or a plane. A
 * tetrahedron that is solid beyond epsilon must not count as degenerate.
 */
#include <gtest/gtest.h>

#include <limits>

#include "HullDegeneracy.h"
#include "HullTestSupport.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// One row of the table: the points, the epsilon they are judged with, and the expected verdict.
struct DegeneracyCase {
    const char* name;
    Buffer<Vector3d> points;
    double epsilon;
    bool degenerate;
    bool floatToo = true;  // false where float cannot resolve the case
};

// Takes the buffer by value, so the caller's points stay unscaled and the scaled copy is returned.
Buffer<Vector3d> Scaled(Buffer<Vector3d> points, double s) {
    for (auto& p : points) {
        p *= s;
    }
    return points;
}

// Used in the last case, where a NaN coordinate among otherwise solid points must still give a
// degenerate verdict.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A 4 x 4 grid in a plane through no axis: rounding puts its points slightly off that plane.
Buffer<Vector3d> TurnedSquareGrid() {
    // u and v are orthogonal unit vectors. The dot product is (2 + 2 - 4) / 9 = 0 and each length
    // is sqrt(9) / 3 = 1, so the grid keeps its shape in a plane tilted to every axis.
    const Vector3d u = Vector3d(1, 2, 2) / 3.0, v = Vector3d(2, 1, -2) / 3.0;
    Buffer<Vector3d> points;
    for (int i = 0; i < 16; ++i) {
        // i % 4 / 3.0 steps through 0, 1/3, 2/3 and 1, while i / 4 / 7.0 divides as integers first
        // and then steps through 0, 1/7, 2/7 and 3/7. Neither thirds nor sevenths are exact in
        // binary, which gives the rounding the test relies on.
        points.push_back(Vector3d(0.1, 0.7, -1.3) + u * (i % 4 / 3.0) + v * (i / 4 / 7.0));
    }
    return points;
}

// Epsilon is a distance in the points' own units. The 1e-3 tetrahedron stays solid under 1e-6,
// while the 1000-wide slab only 5e-7 thick counts as flat.
std::vector<DegeneracyCase> Cases() {
    const Buffer<Vector3d> tetra{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return {
        {"empty", {}, 1e-9, true},
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1e-9, true},
        {"all equal", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, 1e-9, true},
        {"within epsilon of one point",
         {{0, 0, 0}, {1e-7, 0, 0}, {0, 1e-7, 0}, {0, 0, 1e-7}},
         1e-6,
         true},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {-3, -3, -3}, {0.5, 0.5, 0.5}}, 1e-9, true},
        {"near a line", {{0, 0, 0}, {10, 0, 0}, {5, 1e-8, 0}, {3, 0, 1e-8}}, 1e-6, true},
        {"coplanar", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.3, 0.2, 0}}, 1e-9, true},
        {"tilted plane", {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}, {2, 3, 5}}, 1e-9, true},
        {"within epsilon of a plane",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, 5e-7}},
         1e-6,
         true},
        {"tetrahedron", tetra, 1e-9, false},
        {"one point off a plane",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.2, 0.2, 1e-3}},
         1e-6,
         false},
        {"millimetre tetrahedron in metres", Scaled(tetra, 1e-3), 1e-6, false},
        {"kilometre slab thinner than epsilon",
         {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {1000, 1000, 5e-7}},
         1e-6,
         true,
         false},
        {"turned plane, epsilon 0", TurnedSquareGrid(), 0.0, true},
        {"turned plane, epsilon 1e-12", TurnedSquareGrid(), 1e-12, true},
        {"not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, nan}, {0, 0, 1}}, 1e-9, true},
    };
}

}  // namespace

TEST(HullDegeneracyTest, Table) {
    for (const DegeneracyCase& c : Cases()) {
        // The point set's name and its precision are streamed into the failure message, so a
        // failing row can be told apart from the others.
        EXPECT_EQ(IsDegeneratePointSet(c.points, c.epsilon), c.degenerate) << c.name << " (double)";
        if (c.floatToo) {
            // Both the points and epsilon are narrowed to float, so the same geometry is judged
            // again at the lower precision.
            EXPECT_EQ(IsDegeneratePointSet(Convert<float>(c.points), float(c.epsilon)),
                      c.degenerate)
                << c.name << " (float)";
        }
    }
}
