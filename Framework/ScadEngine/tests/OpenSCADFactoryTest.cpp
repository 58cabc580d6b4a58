/*
 * Tests the SCAD file factory end to end, with a FakeOpenSCAD whose command is shell text, mostly
 * one that prints a prepared cube STL. The tests cover registration and reading: the byte-order
 * mark, relative paths, invalid UTF-8, the size limit, and failed and slow builds. On the writing
 * side they cover the written bytes, failure reasons, refusing models the code does not describe,
 * and writing customizer values into their declarations. ReadScad drives one read through
 * IOFactory with a fresh log collector, and FirstSCAD takes a scene's first child as its SCAD
 * model.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "OpenSCADFake.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

// ok is IOFactory's result, models are the scene ids the read put into the parameters, and log
// lets a test look for messages by level.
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

// Gives an invalid SCADModel when the scene has no child; callers hold a lock on the lookup.
SCADModel FirstSCAD(DesignObjectLookup& lookup, const UUID& scene) {
    const Model root = lookup.model(scene);
    return root.childCount() ? SCADModel(root.child(0)) : SCADModel();
}

TEST(OpenSCADFactoryTest, OnlyTheDefaultFactoryIsRegistered) {
    EXPECT_EQ(IOFactory::FindFactory(".scad", true), &OpenSCADFactory::DefaultFactory());
    EXPECT_EQ(IOFactory::FindFactory("scad", false), &OpenSCADFactory::DefaultFactory());
    const OpenSCADFactory other;
    // A second factory instance is not enabled, so the ".scad" lookups above can only find the
    // default one.
    EXPECT_FALSE(other.isFactoryEnabled());
    EXPECT_TRUE(OpenSCADFactory::DefaultFactory().isFactoryEnabled());
}

TEST(OpenSCADFactoryTest, ReadsTextBuildsAndWritesItBack) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadfactory");
    std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(5);
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "cat '" + (dir / "cube.stl").string() + "'");
    // A file that opens with a UTF-8 byte-order mark, and a file with bytes that are not UTF-8
    // inside a comment.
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
        // The byte-order mark is stripped from the stored code.
        EXPECT_EQ(model.scadCode().view(), "cube(5);\n");  // no byte-order mark
        EXPECT_EQ(model.model().name().text().view(), "part");
        // The folder ends with "/".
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
    // Invalid UTF-8 still reads; it only warns and names the first line that holds it.
    EXPECT_TRUE(bad.log->contains("not valid UTF-8 (first on line 1)", LogLevel::Warning));

    // Writing stores the code atomically.
    FactoryParameters write;
    write.setFile(File(String((dir / "out.scad").string())));
    write.lookup = &lookup;
    write.models = part.models;
    // The written file holds the stored code, so the stripped byte-order mark stays out.
    ASSERT_TRUE(IOFactory::WriteFile(write));
    std::ifstream in(dir / "out.scad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "cube(5);\n");
    // Clears the lookup's history at the end of the test.
    lookup.clearHistory();
}

// A write that fails says why, in the system's words as the other writers do; a missing folder
// is named, not made.
TEST(OpenSCADFactoryTest, AFailedWriteGivesItsReason) {
    // A shared folder, so that the other user used below can reach it.
    const fs::path dir = Kavro::Test::MakeSharedTempDir("scadreason");
    std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(5);
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "cat '" + (dir / "cube.stl").string() + "'");
    std::ofstream(dir / "part.scad") << "cube(5);\n";
    fs::create_directory(dir / "locked");
    // The owner keeps write permission while group and others get only read and exec, so the other
    // user can enter "locked" but cannot create files in it.
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    DesignObjectLookup lookup;
    const Read part = ReadScad(lookup, dir / "part.scad");
    ASSERT_TRUE(part.ok);
    struct Case {
        const char* file;
        std::string reason;
    };
    const Case cases[] = {
        {"locked/out.scad", std::strerror(EACCES)},
        {"nf/out.scad", "the folder " + (dir / "nf").string() + " does not exist"},
    };
    for (const Case& c : cases) {
        FactoryParameters parameters;
        parameters.setFile(File(String((dir / c.file).string())));
        parameters.lookup = &lookup;
        parameters.models = part.models;
        auto [log, messages] = LogCollector::Create();
        parameters.log = log;
        bool written = true;
        {
            // The write runs as another user only inside this scope.
            const Kavro::Test::AsOtherUser other;
            written = OpenSCADFactory::DefaultFactory().writeFile(parameters);
        }
        EXPECT_FALSE(written) << c.file;
        EXPECT_EQ(messages->messages(LogLevel::Error),
                  std::vector<String>{String("Cannot write out.scad: " + c.reason)})
            << c.file;
        // A failed write leaves nothing behind, and the missing "nf" folder is not created.
        EXPECT_FALSE(fs::exists(dir / c.file)) << c.file;
    }
    EXPECT_FALSE(fs::exists(dir / "nf"));
    lookup.clearHistory();
}

TEST(OpenSCADFactoryTest, WritesOnlyWhatOneModelsCodeSays) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadwrite");
    std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(5);
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "cat '" + (dir / "cube.stl").string() + "'");
    // Two shape statements named "A" and "B" by their trailing comments.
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
    // Two SCAD models cannot go into one file.
    EXPECT_FALSE(two_ok);
    EXPECT_TRUE(two_log->contains("more than one SCAD model", LogLevel::Error));
    {
        // A moved sub-model, a mesh added under a model: the code does not say them.
        WLock lock = lookup.writeLock();
        // Moves the SCAD model's second child, so the code no longer says where it is.
        FirstSCAD(lookup, a.models[0])
            .model()
            .child(1)
            .setTransform(Matrix4d::Translation(Vector<3, double>(1, 0, 0)));
    }
    EXPECT_FALSE(write(a.models, "moved.scad").first);
    {
        WLock lock = lookup.writeLock();
        // A geometry child added to b's scene root, outside any SCAD code.
        Model mesh = lookup.model(b.models[0]).createChild();
        mesh.setGeometryChild(DynamicPointer<Geometry>::Create());
    }
    const auto [mesh_ok, mesh_log] = write(b.models, "mesh.scad");
    EXPECT_FALSE(mesh_ok);
    EXPECT_TRUE(mesh_log->contains("no SCAD code", LogLevel::Error));
    // None of the refused writes leaves a file.
    for (const char* name : {"two.scad", "moved.scad", "mesh.scad"}) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    lookup.clearHistory();
}

// The customizer's values are written into the declarations they change, as openscad reads
// them; everything else keeps its bytes. Where the assignment openscad uses is no plain value
// in the file, nothing is written and the reason names the variable.
TEST(OpenSCADFactoryTest, WritesTheCustomizerValuesIntoTheirDeclarations) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadvalues");
    std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(5);
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "cat '" + (dir / "cube.stl").string() + "'");
    // sets_x sets x at its top level. sets_y sets only y and includes sets_nothing, whose x is
    // inside a module and so is not top level. nests reaches sets_x through an include.
    // "we\"ird.scad" has a quote in its name.
    std::ofstream(dir / "sets_x.scad") << "y = 1;\nx = 5; // set again\n";
    std::ofstream(dir / "sets_y.scad") << "y = 2;\ninclude <sets_nothing.scad>\n";
    std::ofstream(dir / "sets_nothing.scad") << "module part() { x = 1; cube(x); }\n";
    std::ofstream(dir / "nests.scad") << "include <sets_x.scad>\n";
    std::ofstream(dir / "we\"ird.scad") << "y = 3;\n";
    struct Value {
        const char* name;
        GenericValueType type;
        const char* value;
    };
    const auto number = GenericValueType::e_number;
    const auto text = GenericValueType::e_string;
    struct Case {
        const char* name;
        std::string code;
        std::vector<Value> values;
        std::string written;  // empty: refused
        const char* reason;   // what the refusal says
    };
    // A case with written empty must be refused, with reason in its error log. Written values are
    // formatted from the option, not copied: -2.5e-3 becomes -0.0025 and 1e21 becomes 1e+21, and
    // CRLF code comes back with "\n" line ends. The resolution_fn option writes $fn. The quote in
    // an include name exercises the relex. A file included in a top-level block counts as included
    // at the top.
    const Case cases[] = {
        {"a number", "x = 10;\ncube(x);\n", {{"x", number, "30"}}, "x = 30;\ncube(x);\n", ""},
        {"the declared value again",
         "x = 10;\ncube(x);\n",
         {{"x", number, "10"}},
         "x = 10;\ncube(x);\n",
         ""},
        {"group, range and a comment kept",
         "/* [Size] */\nx = 10; /* mm */ // [0:100]\n// the cube\ncube(x);\n",
         {{"x", number, "30"}},
         "/* [Size] */\nx = 30; /* mm */ // [0:100]\n// the cube\ncube(x);\n",
         ""},
        {"declared twice: the last one counts",
         "x = 1;\nx = 10;\ncube(x);\n",
         {{"x", number, "30"}},
         "x = 1;\nx = 30;\ncube(x);\n",
         ""},
        {"negative numbers and exponents",
         "a = -1.5e2;\nb = +2;\ncube([a, b, 1]);\n",
         {{"a", number, "-2.5e-3"}, {"b", number, "1e21"}},
         "a = -0.0025;\nb = 1e+21;\ncube([a, b, 1]);\n",
         ""},
        {"a string with quotes, backslashes and other text",
         "s = \"a\"; // 40\ntext(s);\n",
         {{"s", text, "say \"hi\" \\ to \xC3\xA9\xE2\x82\xAC\ttab"}},
         "s = \"say \\\"hi\\\" \\\\ to \xC3\xA9\xE2\x82\xAC\\ttab\"; // 40\ntext(s);\n",
         ""},
        {"a drop-down value",
         "shape = \"round\"; // [round, square]\ntext(shape);\n",
         {{"shape", text, "square"}},
         "shape = \"square\"; // [round, square]\ntext(shape);\n",
         ""},
        {"a vector and a boolean",
         "v = [1, 2, 3];\nc = true;\ncube(v, center = c);\n",
         {{"v", GenericValueType::e_vector, "[4, -5, 6.5]"},
          {"c", GenericValueType::e_bool, "false"}},
         "v = [4, -5, 6.5];\nc = false;\ncube(v, center = c);\n",
         ""},
        {"CRLF line ends",
         "x = 10;\r\ncube(x);\r\n",
         {{"x", number, "30"}},
         "x = 30;\ncube(x);\n",
         ""},
        {"set inside a module too",
         "x = 10;\nmodule m() { x = 3; cube(x); }\nm();\ncube(x);\n",
         {{"x", number, "30"}},
         "x = 30;\nmodule m() { x = 3; cube(x); }\nm();\ncube(x);\n",
         ""},
        {"a resolution the code sets",
         "x = 10;\n$fn = 20;\nsphere(x);\n",
         {{"resolution_fn", number, "50"}},
         "x = 10;\n$fn = 50;\nsphere(x);\n",
         ""},
        {"a resolution the code does not set",
         "x = 10;\nsphere(x); // no line end",
         {{"resolution_fn", number, "50"}},
         "x = 10;\nsphere(x); // no line end\n$fn = 50;\n",
         ""},
        {"an include after it that sets other names",
         "x = 10;\ninclude <sets_y.scad>\ncube(x);\n",
         {{"x", number, "30"}},
         "x = 30;\ninclude <sets_y.scad>\ncube(x);\n",
         ""},
        {"an include before it that sets it",
         "include <sets_x.scad>;\nx = 10;\ncube(x);\n",
         {{"x", number, "30"}},
         "include <sets_x.scad>;\nx = 30;\ncube(x);\n",
         ""},
        {"an include whose name holds a quote",
         "x = 10;\ninclude <we\"ird.scad>\nx = 11;\n",
         {{"x", number, "30"}},
         "x = 10;\ninclude <we\"ird.scad>\nx = 30;\n",
         ""},
        {"set again in a top-level block, which is top level",
         "x = 10;\n{ x = 20; }\ncube(x);\n",
         {{"x", number, "30"}},
         "x = 10;\n{ x = 30; }\ncube(x);\n",
         ""},
        {"set again in nested top-level blocks",
         "x = 10;\n{\n  { x = 20; }\n  y = 1;\n}\ncube(x + y);\n",
         {{"x", number, "30"}},
         "x = 10;\n{\n  { x = 30; }\n  y = 1;\n}\ncube(x + y);\n",
         ""},
        {"set in the block of an if, which is no top level",
         "x = 10;\nif (true) { x = 20; }\ncube(x);\n",
         {{"x", number, "30"}},
         "x = 30;\nif (true) { x = 20; }\ncube(x);\n",
         ""},
        {"set again by an expression in a top-level block",
         "x = 10;\n{ x = 2 * 10; }\ncube(x);\n",
         {{"x", number, "30"}},
         "",
         "\"x\" is set by an expression on line 2"},
        {"set again by a file included in a top-level block",
         "x = 10;\n{ include <sets_x.scad> }\ncube(x);\n",
         {{"x", number, "30"}},
         "",
         "\"x\": it is set again in the included file sets_x.scad"},
        {"set again by an expression",
         "x = 10;\nmodule m() {}\nx = 2 * 5;\ncube(x);\n",
         {{"x", number, "30"}},
         "",
         "\"x\" is set by an expression on line 3"},
        {"set again in an included file",
         "x = 10;\ninclude <sets_x.scad>\ncube(x);\n",
         {{"x", number, "30"}},
         "",
         "\"x\": it is set again in the included file sets_x.scad"},
        {"set again in a file an included file includes",
         "x = 10;\ninclude <nests.scad>\ncube(x);\n",
         {{"x", number, "30"}},
         "",
         "\"x\": it is set again in the included file sets_x.scad"},
        {"an included file that is missing",
         "x = 10;\ninclude <gone.scad>\ncube(x);\n",
         {{"x", number, "30"}},
         "",
         "the included file gone.scad, which cannot be found"},
        {"a resolution set by an expression",
         "x = 10;\n$fn = $preview ? 12 : 64;\nsphere(x);\n",
         {{"resolution_fn", number, "50"}},
         "",
         "\"resolution_fn\" ($fn) is set by an expression on line 2"},
    };
    DesignObjectLookup lookup;
    for (const Case& c : cases) {
        // Each case overwrites model.scad and reads it again into the same lookup.
        std::ofstream(dir / "model.scad", std::ios::binary) << c.code;
        const Read read = ReadScad(lookup, dir / "model.scad");
        ASSERT_TRUE(read.ok) << c.name;
        {
            WLock lock = lookup.writeLock();
            GenericOptionGroup values("SCAD Options", "openscad_options");
            for (const Value& v : c.values) {
                // One option per value, carrying its type and text.
                values.addOption(GenericOption(v.name, GenericOptionKind::e_text, v.type, v.value));
            }
            FirstSCAD(lookup, read.models[0]).setOptions(values);
        }
        const fs::path out = dir / "out.scad";
        // Prefilled, so a refused write can be seen to leave the old file untouched.
        std::ofstream(out) << "kept";
        FactoryParameters parameters;
        parameters.setFile(File(String(out.string())));
        parameters.lookup = &lookup;
        parameters.models = read.models;
        auto [log, messages] = LogCollector::Create();
        parameters.log = log;
        const bool written = IOFactory::WriteFile(parameters);
        std::ifstream in(out, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        if (c.written.empty()) {
            EXPECT_FALSE(written) << c.name;
            EXPECT_EQ(file, "kept") << c.name;
            // On a mismatch, the last logged message is printed to help.
            EXPECT_TRUE(messages->contains(c.reason, LogLevel::Error))
                << c.name << ": "
                << (messages->messages().empty() ? std::string()
                                                 : messages->messages().back().toStdString());
        } else {
            EXPECT_TRUE(written) << c.name;
            EXPECT_EQ(file, c.written) << c.name;
        }
    }
    lookup.clearHistory();
}

TEST(OpenSCADFactoryTest, AFailedBuildKeepsTheModelAndItsCodeButFailsTheRead) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadslow");
    // The fake never finishes in time, so the read times out after 0.3 s.
    Kavro::Test::FakeOpenSCAD fake(dir / "bin", "exec sleep 30");
    OpenSCADOptions::Timeout().set(0.3);
    std::ofstream(dir / "slow.scad") << "cube(5);\n";
    DesignObjectLookup lookup;
    const Read slow = ReadScad(lookup, dir / "slow.scad");
    // Restored right after the read, so later builds in the process get the longer limit back.
    OpenSCADOptions::Timeout().set(120.0);
    EXPECT_FALSE(slow.ok);
    EXPECT_TRUE(slow.log->contains("OpenSCAD took longer than 0.3 s", LogLevel::Error));
    ASSERT_EQ(slow.models.size(), 1u);
    RLock lock = lookup.readLock();
    // The model and its code survive the failed build.
    EXPECT_EQ(FirstSCAD(lookup, slow.models[0]).scadCode().view(), "cube(5);\n");
}

TEST(OpenSCADFactoryTest, RefusesWhatItCannotRead) {
    const fs::path dir = Kavro::Test::MakeTempDir("scadrefuse");
    {
        std::ofstream big(dir / "big.scad", std::ios::binary);
        // Seeking past the limit and writing one byte makes a sparse file of kMaxFileSize + 2
        // bytes, which is over the limit without writing it all.
        big.seekp(std::streamoff(OpenSCADFactory::kMaxFileSize + 1));
        big.put('x');
    }
    DesignObjectLookup lookup;
    const Read big = ReadScad(lookup, dir / "big.scad");
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.log->contains("larger than 16 MB", LogLevel::Error));
    // A path that does not exist fails the read.
    const Read missing = ReadScad(lookup, dir / "missing.scad");
    EXPECT_FALSE(missing.ok);

    // A failing build keeps the model and its code, fails the read; the log names the line.
    Kavro::Test::FakeOpenSCAD fake(dir / "bin",
                                   "echo \"ERROR: Parser error: syntax error in file "
                                   "x/kavro_build_model.scad, line 2\" >&2; exit 1");
    std::ofstream(dir / "broken.scad") << "cube(1);\ncube(;\n";
    const Read broken = ReadScad(lookup, dir / "broken.scad");
    EXPECT_FALSE(broken.ok);
    // The log reports the error by the user's line number, in the factory's own wording.
    EXPECT_TRUE(broken.log->contains("Line 2: Parser error", LogLevel::Error));
    ASSERT_EQ(broken.models.size(), 1u);
    {
        RLock lock = lookup.readLock();
        EXPECT_EQ(FirstSCAD(lookup, broken.models[0]).scadCode().view(), "cube(1);\ncube(;\n");
    }
    lookup.clearHistory();
}

}  // namespace
