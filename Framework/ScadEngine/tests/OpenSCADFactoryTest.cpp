#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OpenSCADFake.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

struct Read {
    bool ok = false;
    Buffer<UUID> models;
    std::shared_ptr<LogCollector> log;
};

Read ReadScad(DesignObjectLookup& lookup, const fs::path& path) {
    auto [handle, collector] = LogCollector::Create();
    FactoryParameters parameters;
    parameters.setFile(File(String(path.string())));
    parameters.lookup = &lookup;
    parameters.log = handle;
    Read read;
    read.ok = IOFactory::ReadFile(parameters);
    read.models = parameters.models;
    read.log = collector;
    return read;
}

SCADModel FirstSCAD(DesignObjectLookup& lookup, const UUID& scene) {
    const Model root = lookup.model(scene);
    return root.childCount() ? SCADModel(root.child(0)) : SCADModel();
}

TEST(OpenSCADFactoryTest, OnlyTheDefaultFactoryIsRegistered) {
    EXPECT_EQ(IOFactory::FindFactory(".scad", true), &OpenSCADFactory::DefaultFactory());
    EXPECT_EQ(IOFactory::FindFactory("scad", false), &OpenSCADFactory::DefaultFactory());
    const OpenSCADFactory other;
    EXPECT_FALSE(other.isFactoryEnabled());
    EXPECT_TRUE(OpenSCADFactory::DefaultFactory().isFactoryEnabled());
}

TEST(OpenSCADFactoryTest, ReadsTextBuildsAndWritesItBack) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadfactory");
    std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(5);
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "cat '" + (dir / "cube.stl").string() + "'");
    std::ofstream(dir / "part.scad", std::ios::binary) << "\xEF\xBB\xBF"
                                                          "cube(5);\n";
    std::ofstream(dir / "bad.scad", std::ios::binary) << "// \xFF\xFE\ncube(5);\n";

    DesignObjectLookup lookup;
    const Read part = ReadScad(lookup, dir / "part.scad");
    ASSERT_TRUE(part.ok);
    ASSERT_EQ(part.models.size(), 1u);
    {
        RLock lock = lookup.readLock();
        const SCADModel model = FirstSCAD(lookup, part.models[0]);
        ASSERT_TRUE(model.valid());
        EXPECT_EQ(model.scadCode().view(), "cube(5);\n");  // no byte-order mark
        EXPECT_EQ(model.model().name().text().view(), "part");
        EXPECT_EQ(model.sourceFolder().path().view(), String(dir.string() + "/").view());
        EXPECT_TRUE(model.model().getGeometry());
    }

    // Opened by a path relative to the working folder: the model keeps the folder absolute,
    // so its builds, which run elsewhere, find the files beside it.
    const Read relative = ReadScad(lookup, fs::relative(dir / "part.scad"));
    ASSERT_TRUE(relative.ok);
    {
        RLock lock = lookup.readLock();
        const String folder = FirstSCAD(lookup, relative.models[0]).sourceFolder().path();
        EXPECT_TRUE(folder.startsWith("/")) << folder.c_str();
        EXPECT_TRUE(fs::equivalent(folder.toStdString(), dir));
    }

    const Read bad = ReadScad(lookup, dir / "bad.scad");
    ASSERT_TRUE(bad.ok);
    EXPECT_TRUE(bad.log->contains("not valid UTF-8 (first on line 1)", LogLevel::Warning));

    // Writing stores the code atomically.
    FactoryParameters write;
    write.setFile(File(String((dir / "out.scad").string())));
    write.lookup = &lookup;
    write.models = part.models;
    ASSERT_TRUE(IOFactory::WriteFile(write));
    std::ifstream in(dir / "out.scad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "cube(5);\n");
    lookup.clearHistory();
}

TEST(OpenSCADFactoryTest, WritesOnlyWhatOneModelsCodeSays) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadwrite");
    std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(5);
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "cat '" + (dir / "cube.stl").string() + "'");
    std::ofstream(dir / "a.scad") << "cube(5); // A\ncube(2); // B\n";
    std::ofstream(dir / "b.scad") << "sphere(5);\n";
    DesignObjectLookup lookup;
    const Read a = ReadScad(lookup, dir / "a.scad");
    const Read b = ReadScad(lookup, dir / "b.scad");
    ASSERT_TRUE(a.ok && b.ok);
    const auto write = [&](const Buffer<UUID>& models, const char* name) {
        FactoryParameters parameters;
        parameters.setFile(File(String((dir / name).string())));
        parameters.lookup = &lookup;
        parameters.models = models;
        auto [log, messages] = LogCollector::Create();
        parameters.log = log;
        const bool ok = IOFactory::WriteFile(parameters);
        return std::pair{ok, messages};
    };
    // One model with its named sub-models: its code says it all.
    EXPECT_TRUE(write(a.models, "one.scad").first);
    EXPECT_TRUE(fs::exists(dir / "one.scad"));

    Buffer<UUID> both = a.models;
    both.push_back(b.models[0]);
    const auto [two_ok, two_log] = write(both, "two.scad");
    EXPECT_FALSE(two_ok);
    EXPECT_TRUE(two_log->contains("more than one SCAD model", LogLevel::Error));
    {
        // A moved sub-model, a mesh added under a model: the code does not say them.
        WLock lock = lookup.writeLock();
        FirstSCAD(lookup, a.models[0])
            .model()
            .child(1)
            .setTransform(Matrix4d::Translation(Vector<3, double>(1, 0, 0)));
    }
    EXPECT_FALSE(write(a.models, "moved.scad").first);
    {
        WLock lock = lookup.writeLock();
        Model mesh = lookup.model(b.models[0]).createChild();
        mesh.setGeometryChild(DynamicPointer<Geometry>::Create());
    }
    const auto [mesh_ok, mesh_log] = write(b.models, "mesh.scad");
    EXPECT_FALSE(mesh_ok);
    EXPECT_TRUE(mesh_log->contains("no SCAD code", LogLevel::Error));
    for (const char* name : {"two.scad", "moved.scad", "mesh.scad"}) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    lookup.clearHistory();
}

TEST(OpenSCADFactoryTest, AFailedBuildKeepsTheModelAndItsCodeButFailsTheRead) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadslow");
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "exec sleep 30");
    OpenSCADOptions::Timeout().set(0.3);
    std::ofstream(dir / "slow.scad") << "cube(5);\n";
    DesignObjectLookup lookup;
    const Read slow = ReadScad(lookup, dir / "slow.scad");
    OpenSCADOptions::Timeout().set(120.0);
    EXPECT_FALSE(slow.ok);
    EXPECT_TRUE(slow.log->contains("OpenSCAD took longer than 0.3 s", LogLevel::Error));
    ASSERT_EQ(slow.models.size(), 1u);
    RLock lock = lookup.readLock();
    EXPECT_EQ(FirstSCAD(lookup, slow.models[0]).scadCode().view(), "cube(5);\n");
}

TEST(OpenSCADFactoryTest, RefusesWhatItCannotRead) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadrefuse");
    {
        std::ofstream big(dir / "big.scad", std::ios::binary);
        big.seekp(std::streamoff(OpenSCADFactory::kMaxFileSize + 1));
        big.put('x');
    }
    DesignObjectLookup lookup;
    const Read big = ReadScad(lookup, dir / "big.scad");
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.log->contains("larger than 16 MB", LogLevel::Error));
    const Read missing = ReadScad(lookup, dir / "missing.scad");
    EXPECT_FALSE(missing.ok);

    // A failing build keeps the model and its code, fails the read; the log names the line.
    Kavro::Test::FakeOpenSCAD fake(dir / "bin",
                                   "echo \"ERROR: Parser error: syntax error in file "
                                   "x/kavro_build_model.scad, line 2\" >&2; exit 1");
    std::ofstream(dir / "broken.scad") << "cube(1);\ncube(;\n";
    const Read broken = ReadScad(lookup, dir / "broken.scad");
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.log->contains("Line 2: Parser error", LogLevel::Error));
    ASSERT_EQ(broken.models.size(), 1u);
    {
        RLock lock = lookup.readLock();
        EXPECT_EQ(FirstSCAD(lookup, broken.models[0]).scadCode().view(), "cube(1);\ncube(;\n");
    }
    lookup.clearHistory();
}

}  // namespace
