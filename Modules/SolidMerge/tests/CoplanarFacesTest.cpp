// Solids whose faces lie on each other's faces: the planar regions involved are triangulated
// afresh from their outlines before the corefinement, which must not change the solid.
#include <gtest/gtest.h>

#include "EngineRoundTrip.h"
#include "MeshFixtures.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace Kavro::Test;

TEST(CoplanarFacesTest, OverlappingPlanarFacesGiveExactResults) {
    // A box of side 50 with an 8 x 8 grid per side, against copies moved in the planes of some
    // of its sides (grid lines of the two never meet), a copy touching one side, and a block
    // sunk into its top.
    const MeshDefinition box = GridBoxMesh(8, Vector3d(0, 0, 0), 25.0);
    const double side = 50.0;
    const struct {
        const char* name;
        MeshDefinition tool;
        double united, subtracted, intersected;
    } cases[] = {
        {"moved along x", Moved(box, Vector3d(15, 0, 0)), side * side * 65, side * side * 15,
         side * side * 35},
        {"moved along x and y", Moved(box, Vector3d(15, -10, 0)),
         side * side * side * 2 - 35 * 40 * 50, side * side * side - 35 * 40 * 50, 35 * 40 * 50},
        {"touching side by side", Moved(box, Vector3d(50, 20, 0)), 2 * side * side * side,
         side * side * side, 0},
        {"block flush with the top", CubeMesh({-10, -10, 0, 10, 10, 25}), side * side * side,
         side * side * side - 20 * 20 * 25, 20 * 20 * 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const struct {
            u32 operation;
            double volume;
        } operations[] = {{BooleanOperation::e_union, c.united},
                          {BooleanOperation::e_subtract, c.subtracted},
                          {BooleanOperation::e_intersect, c.intersected}};
        for (const auto& o : operations) {
            SCOPED_TRACE(o.operation);
            const EngineResult r = RunEngine(o.operation, box, {c.tool});
            ASSERT_EQ(r.code, BooleanResult::e_success);
            ASSERT_FALSE(r.mesh.passed_through);
            EXPECT_TRUE(r.warnings.empty());
            EXPECT_NEAR(MeshVolume(r.mesh), o.volume, 1e-9 * o.volume);
            EXPECT_TRUE(o.volume == 0 ? r.mesh.triangles.empty() : MeshIsClosed(r.mesh));
            // The same output in every run.
            const EngineResult again = RunEngine(o.operation, box, {c.tool});
            EXPECT_EQ(again.mesh.vertices, r.mesh.vertices);
            EXPECT_EQ(again.mesh.triangles, r.mesh.triangles);
        }
    }
}
