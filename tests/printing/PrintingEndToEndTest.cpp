/*
 * Loads the real Beadline, SolidMerge and FakeSlicer module files, reads a cube STL into a lookup,
 * frames it in a new preview, slices it to G-code with the fake backend, then reads that G-code
 * back through the factory registry. The toolpath's non-travel points must equal the read-back
 * extruding points, both compared as micrometre keys. The inner scope ends, destroying the lookup
 * and preview, before the module manager shuts down.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintToolpath.h"
#include "Filegate/IOFactory.h"
#include "Plintor/ModuleManager.h"
#include "PrintingFixtures.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "TestSupport/ProgramRun.h"

using namespace Kavro;

namespace {

using Key = std::tuple<long, long, long>;  // micrometres

// Rounds each coordinate of a millimetre position to whole micrometres, e.g. 10.0004 becomes
// 10000, so points that differ only in floating-point noise compare equal in the ordered set.
Key KeyOf(const Vector3d& p) {
    return {std::lround(p[0] * 1000), std::lround(p[1] * 1000), std::lround(p[2] * 1000)};
}

}  // namespace

// The real module files: an STL read through the factory registry is framed by a new preview,
// sliced by the fake backend, and the G-code read back holds the toolpath's printed points.
TEST(PrintingEndToEndTest, StlToPreviewToGCodeAndBack) {
    namespace fs = std::filesystem;
    const fs::path dir = Kavro::Test::MakeTempDir("e2e");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20, 5);
    const fs::path modules =
        Kavro::Test::ModulesFolder({"Beadline.so", "SolidMerge.so", "FakeSlicer.so"});
    ModuleManager& manager = ModuleManager::Instance();
    auto [log, sink] = LogCollector::Create();
    // One module is expected to load from each of the three linked files.
    ASSERT_EQ(manager.loadModules(modules.c_str(), log), 3u);
    manager.runStartupPhases(log);

    {
        DesignObjectLookup lookup;
        Model root;
        ASSERT_TRUE(Kavro::Test::ReadWithRoot(dir / "cube.stl", lookup, log, root));
        BeadlinePreview preview(root);
        preview.zoomTo({}, &lookup);
        // The frame is 20 mm times 1.1, which is 22 mm; 220 / 22 gives the expected scale of 10.
        EXPECT_NEAR(preview.effectiveScale(), 10.0, 1e-5) << "20 mm x 1.1 on a 220 mm bed";
        const File gcode((dir / "cube.gcode").c_str());
        ASSERT_TRUE(preview.slice(gcode, &lookup, log)) << sink->messages().back().c_str();
        EXPECT_EQ(preview.backendID(), "fake-slicer");

        // The toolpath's printed points, in millimetres.
        std::set<Key> printed;
        for (const Model& child : preview.toolpathModel().children()) {
            const StringView name = child.name().text();
            // Travel children are non-printing moves, so they are left out of the printed set.
            if (name.startsWith("Travel")) {
                continue;
            }
            const Geometry& g = *child.getGeometry();
            for (u32 i = 0; i < g.vertexCount(); ++i) {
                printed.insert(KeyOf(g.position(i)));
            }
        }
        ASSERT_FALSE(printed.empty());

        Buffer<UUID> scenes;
        ASSERT_TRUE(IOFactory::ReadFileWithDefaultSettings(gcode, lookup, scenes, log));
        std::set<Key> extruding;
        RLock lock = lookup.readLock();
        for (const Model& scene : lookup.getModelsByID(scenes)) {
            for (const Model& layer : scene.children()) {
                const Geometry& g = *layer.getGeometry();
                for (u32 i = 0; i < g.vertexCount(); ++i) {
                    // A blue channel of 255 marks the read-back vertices that extrude; other
                    // vertices are skipped.
                    if (g.color(i).b == 255) {
                        extruding.insert(KeyOf(g.position(i)));
                    }
                }
            }
        }
        EXPECT_EQ(extruding, printed);
        lookup.clearHistory();
    }
    manager.shutdown(log);
}
