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
    void SetUp() override {
        SolidMergeSetupFactoriesForKavro();
        FakeSlicer::Reset();
        SlicerBackendFactory::registerBackend(new FakeSlicer);
        Model model = Model::CreateRoot();
        {
            WLock lock = lookup.writeLock();
            lookup.addModel(model);
        }
        preview = BeadlinePreview(model);
        gcode = File((Kavro::Test::MakeTempDir("clip") / "out.gcode").c_str());
        std::tie(log, sink) = LogCollector::Create();
    }
    void TearDown() override {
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
    EXPECT_GT(job.signed_volume, 0);
}

TEST_F(SliceClippingTest, OpenMeshStickingOutIsRefused) {
    AddBox(lookup, Vector3d(0.1, 0.05, 0.0), Vector3d(0.3, 0.1, 0.1), true);
    EXPECT_FALSE(preview.slice(gcode, &lookup, log));
    EXPECT_TRUE(sink->contains("\"part\" cannot be clipped", 150));
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
}
