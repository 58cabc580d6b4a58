#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OpenSCADFake.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "Scenia/DesignObjectLookup.h"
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

    // A failing build keeps the model and its code; the log names the line.
    Kavro::Test::FakeOpenSCAD fake(dir / "bin",
                                   "echo \"ERROR: Parser error: syntax error in file "
                                   "x/kavro_build_model.scad, line 2\" >&2; exit 1");
    std::ofstream(dir / "broken.scad") << "cube(1);\ncube(;\n";
    const Read broken = ReadScad(lookup, dir / "broken.scad");
    EXPECT_TRUE(broken.ok);
    EXPECT_TRUE(broken.log->contains("Line 2: Parser error", LogLevel::Error));
    lookup.clearHistory();
}

}  // namespace
