// Hulls of the vertices of a real model (an example installed with OpenSCAD, exported to STL by
// it): curved surfaces with many nearly coplanar points, where the step-by-step builders alone
// leave open or folded hulls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>

#include "HullTestSupport.h"
#include "ShellWrap/GiftWrappingHull.h"
#include "ShellWrap/IncrementalHull.h"
#include "ShellWrap/QuickHull.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

// Every point at most `slack` below the plane of every triangle.
template <class T>
bool IsConvex(const Buffer<Vector<3, T>>& points, const Kavro::Test::Triangles& triangles,
              double slack) {
    // Each vertex is read by component, so the same code accepts float and double points. slack is
    // scaled by |n| and therefore acts as a distance.
    for (const auto& t : triangles) {
        const Vector3d a(points[t[0]][0], points[t[0]][1], points[t[0]][2]);
        const Vector3d b(points[t[1]][0], points[t[1]][1], points[t[1]][2]);
        const Vector3d c(points[t[2]][0], points[t[2]][1], points[t[2]][2]);
        const Vector3d n = (b - a).cross(c - a);
        // The negated test also rejects zero-area triangles and NaN normals.
        if (!(n.magnitude() > 0.0)) {
            return false;
        }
        for (const auto& p : points) {
            if (n.dot(Vector3d(p[0], p[1], p[2]) - a) > slack * n.magnitude()) {
                return false;
            }
        }
    }
    return true;
}

template <class T>
void ExpectClosedConvexHulls(const Buffer<Vector<3, T>>& points, double slack) {
    // Each builder runs with epsilon 0 and 1e-9, and every hull must be closed and convex.
    for (const T epsilon : {T(0), T(1e-9)}) {
        SCOPED_TRACE(double(epsilon));
        Kavro::Test::Triangles quick, incremental, gift;
        QuickHull<T>::Build(points, quick, epsilon);
        IncrementalHull<T>::Build(points, incremental, epsilon);
        GiftWrappingHull<T>::Build(points, gift, epsilon);
        for (const auto& [name, hull] :
             {std::pair{"quick", &quick}, std::pair{"incremental", &incremental},
              std::pair{"gift wrapping", &gift}}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(Kavro::Test::IsClosedManifold(*hull));
            EXPECT_TRUE(IsConvex(points, *hull, slack));
        }
    }
}

}  // namespace

TEST(RealModelHullTest, BuildersCloseTheHullOfAnExportedModel) {
    const std::filesystem::path example = "/usr/share/openscad/examples/Old/example001.scad";
    // The test is skipped, not failed, when openscad or the example file is not there.
    if (std::system("openscad --version > /dev/null 2>&1") != 0 ||
        !std::filesystem::exists(example)) {
        GTEST_SKIP() << "openscad or its example " << example.string()
                     << " is not installed (scripts/install-deps.sh installs them)";
    }
    const std::filesystem::path stl = Kavro::Test::MakeTempDir("hull") / "model.stl";
    // Both paths are wrapped in single quotes for the shell.
    const std::string command = "openscad --export-format asciistl -o '" + stl.string() + "' '" +
                                example.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Buffer<Vector3d> points;
    Buffer<Vector3f> floats;
    std::set<std::tuple<float, float, float>> seen;
    std::ifstream in(stl);
    // In ASCII STL, each "vertex" is followed by three numbers. Duplicate float triples are
    // dropped, so a corner shared by many triangles appears once.
    for (std::string word; in >> word;) {
        float x, y, z;
        if (word == "vertex" && in >> x >> y >> z && seen.insert({x, y, z}).second) {
            points.push_back(Vector3d(x, y, z));
            floats.push_back(Vector3f(x, y, z));
        }
    }
    // Guards against an export that came out nearly empty.
    ASSERT_GT(points.size(), 500u);
    ExpectClosedConvexHulls(points, 1e-9);
    // float points get a looser slack than double points.
    ExpectClosedConvexHulls(floats, 1e-4);
}
