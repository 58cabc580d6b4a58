// Results of the engine fed back to it: rounded to floats in the scene or in an STL file, the
// cut points of curved surfaces fold slivers over their neighbours unless the engine mends them.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineRoundTrip.h"
#include "Manifold.h"
#include "MeshFixtures.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// The solid the engine builds of a mesh (float positions, default tolerance).
CSG::Manifold Solid(const MeshDefinition& mesh) {
    CSG::MeshGL gl;
    for (const Vector3d& v : mesh.vertices) {
        for (u32 a = 0; a < 3; ++a) {
            gl.vertProperties.push_back(float(v[a]));
        }
    }
    for (const auto& t : mesh.triangles) {
        gl.triVerts.insert(gl.triVerts.end(), {t[0], t[1], t[2]});
    }
    const Box b = MeshBounds(mesh);
    gl.tolerance = float(1e-6 * std::hypot(b[3] - b[0], b[4] - b[1], b[5] - b[2]));
    gl.Merge();
    return CSG::Manifold(gl);
}

double Volume(const CSG::Manifold& solid) {
    const CSG::MeshGL gl = solid.GetMeshGL();
    MeshDefinition mesh;
    for (std::size_t i = 0; i + 2 < gl.vertProperties.size(); i += 3) {
        mesh.vertices.emplace_back(gl.vertProperties[i], gl.vertProperties[i + 1],
                                   gl.vertProperties[i + 2]);
    }
    for (std::size_t i = 0; i + 2 < gl.triVerts.size(); i += 3) {
        mesh.triangles.emplace_back(gl.triVerts[i], gl.triVerts[i + 1], gl.triVerts[i + 2]);
    }
    return MeshVolume(mesh);
}

void ExpectAccepted(const EngineResult& r) {
    EXPECT_EQ(r.code, BooleanResult::e_success);
    EXPECT_TRUE(r.warnings.empty()) << (r.warnings.empty() ? "" : r.warnings[0].c_str());
    EXPECT_FALSE(r.mesh.passed_through);
    EXPECT_TRUE(MeshIsClosed(r.mesh));
}

}  // namespace

TEST(BooleanChainTest, ResultsOfCurvedModelsAreAcceptedAgain) {
    // The model: a dozen spheres and cylinders united by the engine.
    std::vector<MeshDefinition> parts = CurvedModelParts();
    const MeshDefinition first = parts.front();
    parts.erase(parts.begin());
    const EngineResult model = RunEngine(BooleanOperation::e_union, first, parts);
    ExpectAccepted(model);
    const MeshDefinition copy = Moved(model.mesh, Vector3d(3.3, 2.1, 1.7));

    // Two offset copies united, kept as the scene keeps it and written to STL and read back.
    const EngineResult sum = RunEngine(BooleanOperation::e_union, model.mesh, {copy});
    ExpectAccepted(sum);
    const auto stl = MakeTempDir("chain") / "sum.stl";
    WriteBinaryStl(stl, sum.mesh);
    const MeshDefinition readBack = ReadStlThroughFactory(stl);
    ASSERT_EQ(readBack.triangles.size(), sum.mesh.triangles.size());

    // The same chain without rounding in between.
    const MeshDefinition third = UvSphereMesh(Vector3d(8, 4, 3), 12, 40);
    const CSG::Manifold exactSum = Solid(model.mesh) + Solid(copy);
    const struct {
        u32 operation;
        double volume;
    } steps[] = {
        {BooleanOperation::e_union, Volume(exactSum + Solid(third))},
        {BooleanOperation::e_subtract, Volume(exactSum - Solid(third))},
    };
    for (const auto& [name, operand] :
         {std::pair{"scene", &sum.mesh}, std::pair{"STL", &readBack}}) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(name) + " operation " + std::to_string(step.operation));
            const EngineResult r = RunEngine(step.operation, *operand, {third});
            ExpectAccepted(r);
            EXPECT_NEAR(MeshVolume(r.mesh), step.volume, 1e-6 * step.volume);
        }
    }
}
