// Example models installed with OpenSCAD, exported to STL by it: the engine's union, difference
// and intersection of offset copies against OpenSCAD's own, computed in the same run, and one
// more operation chained on each result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "EngineRoundTrip.h"
#include "MeshFixtures.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

const std::filesystem::path kExamples = "/usr/share/openscad/examples";

bool HaveOpenScad() {
    return std::system("openscad --version > /dev/null 2>&1") == 0;
}

// Runs openscad in `dir` on `scad`, writing binary STL to `stl`; true on success.
bool RunOpenScad(const std::filesystem::path& dir, const std::string& scad,
                 const std::string& stl) {
    const std::string command = "cd '" + dir.string() +
                                "' && openscad --export-format binstl -o '" + stl + "' '" + scad +
                                "' > '" + stl + ".log' 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(OpenScadCorpusTest, OffsetCopiesMatchOpenScad) {
    if (!HaveOpenScad()) {
        GTEST_SKIP() << "openscad is not installed (scripts/install-deps.sh installs it)";
    }
    const char* examples[] = {"Old/example002.scad", "Old/example004.scad"};
    for (const char* example : examples) {
        if (!std::filesystem::exists(kExamples / example)) {
            GTEST_SKIP() << "openscad's example " << (kExamples / example).string()
                         << " is not installed";
        }
    }
    const char* offset = "[1.25, 0.75, 0.5]";
    const struct {
        const char* name;
        u32 operation;
    } operations[] = {
        {"union", BooleanOperation::e_union},
        {"difference", BooleanOperation::e_subtract},
        {"intersection", BooleanOperation::e_intersect},
    };
    for (const char* example : examples) {
        SCOPED_TRACE(example);
        const std::filesystem::path dir = MakeTempDir("corpus");
        ASSERT_TRUE(RunOpenScad(dir, (kExamples / example).string(), "model.stl"));
        std::vector<std::future<bool>> runs;
        for (const auto& op : operations) {
            const std::string scad = std::string(op.name) + ".scad";
            std::ofstream(dir / scad) << op.name << "() { import(\"model.stl\"); translate("
                                      << offset << ") import(\"model.stl\"); }\n";
            runs.push_back(std::async(std::launch::async, RunOpenScad, dir, scad,
                                      std::string(op.name) + ".stl"));
        }
        const MeshDefinition model = ReadStlThroughFactory(dir / "model.stl");
        ASSERT_FALSE(model.triangles.empty());
        const MeshDefinition copy = Moved(model, Vector3d(1.25, 0.75, 0.5));
        const Box box = MeshBounds(model);
        const Vector3d centre((box[0] + box[3]) / 2, (box[1] + box[4]) / 2, box[5]);
        const MeshDefinition cap = UvSphereMesh(centre, (box[3] - box[0]) / 3, 32);
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            SCOPED_TRACE(operations[i].name);
            ASSERT_TRUE(runs[i].get())
                << "openscad failed, see " << operations[i].name << ".stl.log";
            const double expected =
                MeshVolume(ReadStlThroughFactory(dir / (std::string(operations[i].name) + ".stl")));
            const EngineResult r = RunEngine(operations[i].operation, model, {copy});
            ASSERT_EQ(r.code, BooleanResult::e_success);
            EXPECT_TRUE(r.warnings.empty());
            EXPECT_FALSE(r.mesh.passed_through);
            EXPECT_TRUE(MeshIsClosed(r.mesh));
            const double volume = MeshVolume(r.mesh);
            EXPECT_NEAR(volume, expected, 1e-6 * std::abs(expected));

            // The result is accepted as the next operand.
            const EngineResult next = RunEngine(BooleanOperation::e_union, r.mesh, {cap});
            EXPECT_TRUE(next.warnings.empty());
            EXPECT_FALSE(next.mesh.passed_through);
            EXPECT_TRUE(MeshIsClosed(next.mesh));
            const double capVolume = MeshVolume(cap);
            EXPECT_GE(MeshVolume(next.mesh), std::max(volume, capVolume) * (1 - 1e-6));
            EXPECT_LE(MeshVolume(next.mesh), (volume + capVolume) * (1 + 1e-6));
        }
    }
}
