/*
 * Checks how slicing fits boxes into the default print volume. Boxes are added to a lookup in
 * scene metres, and the fake slicer records each job's mesh count, bounds in millimetres and
 * signed volume. The fixture registers SolidMerge factories and a fresh FakeSlicer before each
 * test and clears them afterwards. Each test then calls slice and inspects FakeSlicer::LastJob.
 */
#include <gtest/gtest.h>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/SlicerBackendFactory.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ShapeConstructors.h"
#include "SolidMerge/SolidMergeModule.h"
#include "TestSupport/FakeSlicer.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using Kavro::Test::FakeSlicer;

namespace {

// Adds a named "part" root model with one box geometry between the corners `low` and `high`. When
// `open` is set, the box has a hole, which the clipping code must refuse.
Model AddBox(DesignObjectLookup& lookup, const Vector3d& low, const Vector3d& high, bool open) {
    Model model = Model::CreateRoot("mesh");
    model.setName("part");
    DynamicPointer<Geometry> geometry = model.createChildGeometry();
    geometry->setupVertexTable(0);
    const Vector3d half = (high - low) * 0.5;
    ShapeConstructors::RectangularPrism(*geometry,
                                        Matrix4d::Scale(half) * Matrix4d::Translation(low + half));
    if (open) {  // drop the last two triangles: a hole in one face
        const PrimitiveDefinition def =
            geometry->optimizedPrimitiveDef(PrimitiveProperty::e_definition);
        // Six indices are two triangles, taken from the end of the definition index list.
        Buffer<u32> kept(def.indices, def.indices + def.count - 6);
        geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles, kept);
    }
    geometry->autoCalculateIndices(PrimitiveProperty::e_render);
    geometry->updateVertexColumns(true, true);
    WLock lock = lookup.writeLock();
    lookup.addModel(model);
    return model;
}

class SliceClippingTest : public ::testing::Test {
protected:
    // SolidMerge factories come first; FakeSlicer::Reset then clears the previous test's recorded
    // job before a new backend is registered.
    void SetUp() override {
        SolidMergeSetupFactoriesForKavro();
        FakeSlicer::Reset();
        SlicerBackendFactory::registerBackend(new FakeSlicer);
        Model model = Model::CreateRoot();
        {
            WLock lock = lookup.writeLock();
            lookup.addModel(model);
        }
        // The preview is rebuilt on a root model that is now in the lookup; the member's initial
        // empty Model only serves until here.
        preview = BeadlinePreview(model);
        gcode = File((Kavro::Test::MakeTempDir("clip") / "out.gcode").c_str());
        std::tie(log, sink) = LogCollector::Create();
    }
    void TearDown() override {
        // Removes the backend so the next test registers its own.
        SlicerBackendFactory::clear();
        SolidMergeOnKavroExit();
    }

    DesignObjectLookup lookup;
    BeadlinePreview preview{Model()};
    File gcode;
    LogPtr log;
    std::shared_ptr<LogCollector> sink;
};

}  // namespace

// The box runs from 100 to 300 mm in x and 0 to 300 mm in z. Clipping keeps x ≥ 100 and the floor
// at z = 0, and cuts x at 220 − 3 × 0.4 = 218.8 and z at 250 − 1.2 = 248.8.
TEST_F(SliceClippingTest, StickingOutIsClippedKeepingTheFloor) {
    // The default volume is 220 x 220 x 250 mm, nozzle 0.4 mm; the box sticks out in x and z.
    AddBox(lookup, Vector3d(0.1, 0.05, 0.0), Vector3d(0.3, 0.1, 0.3), false);
    ASSERT_TRUE(preview.slice(gcode, &lookup, log)) << sink->messages().back().c_str();
    const FakeSlicer::Job job = FakeSlicer::LastJob();
    ASSERT_EQ(job.meshes, 1u);
    EXPECT_NEAR(job.bounds.min[2], 0.0, 1e-3) << "the floor is kept";
    EXPECT_NEAR(job.bounds.max[0], 220.0 - 1.2, 1e-3) << "sides in by three nozzles";
    EXPECT_NEAR(job.bounds.max[2], 250.0 - 1.2, 1e-3) << "top in by three nozzles";
    EXPECT_NEAR(job.bounds.min[0], 100.0, 1e-3);
    // A positive signed volume shows the clipped mesh is still closed with outward-facing
    // triangles.
    EXPECT_GT(job.signed_volume, 0);
}

// The open box reaches 300 mm in x, past the bed, so it would need cutting. Slicing fails with a
// log message naming the part, and the backend is never called.
TEST_F(SliceClippingTest, OpenMeshStickingOutIsRefused) {
    AddBox(lookup, Vector3d(0.1, 0.05, 0.0), Vector3d(0.3, 0.1, 0.1), true);
    EXPECT_FALSE(preview.slice(gcode, &lookup, log));
    EXPECT_TRUE(sink->contains("\"part\" cannot be clipped", 150));
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
}

// Models above the bed are lowered onto it before the volume is tested and cut: only what the
// volume cannot hold is cut off. The default volume is 220 x 220 x 250 mm, nozzle 0.4 mm.
TEST_F(SliceClippingTest, ModelsAboveTheBedAreLoweredBeforeTheyAreCut) {
    struct Row {
        const char* what;
        std::vector<std::pair<Vector3d, Vector3d>> boxes;  // scene metres
        bool centre;                                       // framed with "Center"
        double top;                                        // z the backend gets, mm
    };
    // Worked rows: 10 to 255 mm is lowered by 10 to reach 245. In the two-box row both boxes drop
    // by the lowest floor, 10, so 258 becomes 248. The 10 to 270 mm box drops to 0 to 260 and is
    // cut at 248.8. The box at −5 to 10 mm keeps its top at 10 and is cut at the floor.
    const Row rows[] = {
        {"249.5 mm high, framed by Center (the floor 1 mm below it)",
         {{Vector3d(0.1, 0.1, 0.3), Vector3d(0.12, 0.12, 0.5495)}},
         true,
         249.5},
        {"245 mm high, 10 mm up",
         {{Vector3d(0.1, 0.1, 0.01), Vector3d(0.12, 0.12, 0.255)}},
         false,
         245},
        {"two models keep their heights",
         {{Vector3d(0.05, 0.05, 0.01), Vector3d(0.07, 0.07, 0.03)},
          {Vector3d(0.1, 0.1, 0.02), Vector3d(0.12, 0.12, 0.258)}},
         false,
         248},
        {"taller than the volume: cut three nozzles below its top",
         {{Vector3d(0.1, 0.1, 0.01), Vector3d(0.12, 0.12, 0.27)}},
         false,
         248.8},
        {"reaching below the bed: cut at the floor",
         {{Vector3d(0.1, 0.1, -0.005), Vector3d(0.12, 0.12, 0.01)}},
         false,
         10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Buffer<Model> models;
        for (const auto& [low, high] : row.boxes) {
            models.push_back(AddBox(lookup, low, high, false));
        }
        // Each row starts from an identity frame transform, so a Center offset from an earlier row
        // does not carry into the next.
        Model frame = preview.model();
        frame.setTransform(Matrix4d::Identity());
        if (row.centre) {
            preview.offsetToSceneCenter(models, &lookup);
        }
        ASSERT_TRUE(preview.slice(gcode, &lookup, log)) << sink->messages().back().c_str();
        const FakeSlicer::Job job = FakeSlicer::LastJob();
        EXPECT_EQ(job.meshes, row.boxes.size());
        EXPECT_NEAR(job.bounds.min[2], 0.0, 1e-3);
        EXPECT_NEAR(job.bounds.max[2], row.top, 1e-3);
        // The x extent must stay the full span from the first box's low x to the last box's high
        // x. In the two-box row that is 0.12 − 0.05 m, which is 70 mm.
        EXPECT_NEAR(job.bounds.max[0] - job.bounds.min[0],
                    (row.boxes.back().second[0] - row.boxes.front().first[0]) * 1000.0, 1e-3)
            << "nothing cut at the sides";
        EXPECT_GT(job.signed_volume, 0);
        // Removing the row's boxes keeps the next row's job down to its own meshes.
        for (const Model& model : models) {
            WLock lock = lookup.writeLock();
            ASSERT_TRUE(lookup.removeModel(model.id()));
        }
    }
}
