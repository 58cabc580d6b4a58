/*
 * Exercises SCADModel's rebuild against a fake openscad, a shell script that FakeOpenSCAD installs
 * for the test. Each test writes a 10-unit cube STL into its own temp folder, installs a script
 * that prints that STL or fails on purpose, and builds a model. It then checks the geometry, the
 * log and the diagnostics, plus whatever the script recorded about its arguments, input files or
 * limits. Build gives each rebuild a fresh LogCollector, so every check sees the messages of one
 * build only. Tests that change a global OpenSCADOptions value set it back before asserting,
 * because these values outlive the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "OpenSCADFake.h"
#include "OpenSCADRun.h"
#include "Plintor/FileResource.h"
#include "Plintor/JSONNode.h"
#include "Plintor/ProcessRunner.h"
#include "Plintor/Thread.h"
#include "ScadEngine/OpenSCADOptions.h"
#include "ScadEngine/SCADModel.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/Scene.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

// Outcome of one rebuild: whether it succeeded, and the collector that holds that build's
// messages.
struct Built {
    bool ok = false;
    std::shared_ptr<LogCollector> log;
};

// Runs a single rebuild with its own log collector; a non-null lock is passed on to rebuild as the
// scene lock the build works under.
Built Build(SCADModel& model, SceneLock* lock = nullptr) {
    auto [handle, collector] = LogCollector::Create();
    Built built;
    built.ok = model.rebuild(handle, lock);
    built.log = collector;
    return built;
}

SCADModel MakeModel(StringView code) {
    SCADModel model = SCADModel::CreateRoot("test");
    model.setSCAD(code);
    return model;
}

// Counts entries in the program temp folder whose names begin with "scad-" (rfind at position 0 is
// a prefix test); a directory error ends the loop, so a missing folder counts as 0.
u32 BuildFolders() {
    u32 count = 0;
    std::error_code ec;
    const fs::path temp(FileResource::ProgramTempPath().path().toStdString());
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        count += it->path().filename().string().rfind("scad-", 0) == 0;
    }
    return count;
}

class SCADModelFakeTest : public ::testing::Test {
protected:
    // Every fake script can print the same cube through cat(); the timeout is set to 120 s here
    // and in TearDown so a test that lowers it cannot slow or break the next one.
    void SetUp() override {
        dir = Kavro::Test::MakeTempDir("scadfake");
        std::ofstream(dir / "cube.stl", std::ios::binary) << Kavro::Test::CubeStl(10);
        OpenSCADOptions::Timeout().set(120.0);
    }
    void TearDown() override { OpenSCADOptions::Timeout().set(120.0); }
    // Single quotes keep a temp path that contains spaces as one shell word.
    std::string cat() const { return "cat '" + (dir / "cube.stl").string() + "'"; }
    fs::path dir;
};

TEST_F(SCADModelFakeTest, SuccessReadsTheStlInSceneUnitsAndSendsDeclaredValues) {
    // The script writes each argument on its own line to "args" and then prints the STL, so the
    // command line can be checked after the build.
    Kavro::Test::FakeOpenSCAD fake(
        dir, "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n" + cat());
    // Declares size, label and flag with defaults 2, "a" and true; the options below show which
    // values become "-D" defines and how each is written.
    SCADModel model = MakeModel("size = 2; // [1:10]\nlabel = \"a\";\nflag = true;\ncube(size);");
    GenericOptionGroup options("o", "o");
    options.addOption(
        GenericOption("size", GenericOptionKind::e_number, GenericValueType::e_number, "3.50"));
    // The label value holds a quote and an extra statement; the define expected below sends it
    // escaped inside a string literal, so it stays text.
    options.addOption(GenericOption("label", GenericOptionKind::e_text, GenericValueType::e_string,
                                    "\"; cube(9); //"));
    options.addOption(
        GenericOption("flag", GenericOptionKind::e_checkbox, GenericValueType::e_bool, "true"));
    // "undeclared" is assigned nowhere in the code and must not be sent; "resolution_fn" is
    // expected to arrive as $fn.
    options.addOption(
        GenericOption("undeclared", GenericOptionKind::e_number, GenericValueType::e_number, "1"));
    options.addOption(GenericOption("resolution_fn", GenericOptionKind::e_number,
                                    GenericValueType::e_number, "64"));
    model.setOptions(options);
    const Built built = Build(model);
    ASSERT_TRUE(built.ok) << ::testing::PrintToString(built.log->messages().size());
    const DynamicPointer<Geometry> geometry = model.model().getGeometry();
    ASSERT_TRUE(geometry);
    const Bounds3d bounds = model.model().getGlobalBounds();
    // The STL cube is 10 wide, and the expected width of 0.010 means the build scales openscad's
    // output by 1/1000 into scene units.
    EXPECT_NEAR(bounds.max[0] - bounds.min[0], 0.010, 1e-9);
    EXPECT_TRUE(model.diagnostics().empty());

    std::ifstream in(dir / "args");
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Output goes to stdout ("-o -") as binary STL.
    EXPECT_NE(args.find("-o\n-\n--export-format\nbinstl\n"), std::string::npos) << args;
    // The stored "3.50" is expected to be sent as 3.5.
    EXPECT_NE(args.find("-D\nsize=3.5\n"), std::string::npos) << args;
    EXPECT_NE(args.find("-D\nlabel=\"\\\"; cube(9); //\"\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("flag="), std::string::npos) << args;  // equal to the declared value
    // An option the code does not declare is never passed on.
    EXPECT_EQ(args.find("undeclared"), std::string::npos) << args;
    EXPECT_NE(args.find("-D\n$fn=64\n"), std::string::npos) << args;
    EXPECT_NE(args.find("kavro_build_model.scad"), std::string::npos) << args;
    // The build's temporary "scad-" folder must be gone once the build returns.
    EXPECT_EQ(BuildFolders(), 0u);
}

TEST_F(SCADModelFakeTest, BadInputGivesAMessageAndKeepsTheLastGeometry) {
    // Each case pairs a failing script with code, an optional value for "size" and the error text
    // expected in the log.
    struct Case {
        const char* script;
        const char* code;
        const char* value;  // of "size", or null
        const char* message;
    };
    // The shell kills itself with SIGSEGV; the SIGABRT case is expected to be reported as a
    // possible out-of-memory.
    const std::string crash = "kill -SEGV $$";
    // Writes 5,000,000 'x' bytes to stderr and exits 1; the build must still report the exit code
    // despite that much output.
    const std::string flood = "head -c 5000000 /dev/zero | tr '\\0' 'x' >&2; exit 1";
    // Prints only the first 200 bytes of the STL, a truncated file.
    const std::string cut = "head -c 200 '" + (dir / "cube.stl").string() + "'";
    const std::string warning_then_fail =
        "echo \"ERROR: Parser error: syntax error in file $(pwd)/kavro_build_model.scad, line 99\" "
        ">&2; exit 1";
    const Case cases[] = {
        {crash.c_str(), "cube(1);", nullptr, "crashed"},
        {"kill -ABRT $$", "cube(1);", nullptr, "may have run out of memory"},
        {flood.c_str(), "cube(1);", nullptr, "exit code 1"},
        {cut.c_str(), "cube(1);", nullptr, "no readable STL"},
        {"exit 0", "cube(1);", nullptr, "no readable STL"},
        {warning_then_fail.c_str(), "cube(1);\ncube(2);", nullptr, "syntax error"},
        {"exit 0", "size = 1;\ncube(size);", "1e400", "not valid"},
        {"exit 0", "size = 1;\ncube(size);", "nan", "not valid"},
        {"exit 0", "size = 1;\ncube(size);", "1,5", "not valid"},
        {"exit 0", "cube(1);\n// \0 hidden", nullptr, "Line 2 holds a NUL"},
    };
    // Each case first builds with a working fake so there is geometry to keep; the NUL case skips
    // that build because its code is expected to fail.
    for (const Case& c : cases) {
        SCADModel model;
        {
            Kavro::Test::FakeOpenSCAD good(dir, cat());
            // Constructing from c.code stops at the embedded NUL, which is why the NUL case
            // rebuilds the text with the byte below.
            const std::string code = c.code;
            // The NUL case needs the byte itself.
            std::string with_nul = code;
            if (StringView(c.message).hasSubString("NUL")) {
                with_nul = std::string("cube(1);\n// ") + '\0' + " hidden";
            }
            model = MakeModel(StringView(with_nul));
            if (!StringView(c.message).hasSubString("NUL")) {
                ASSERT_TRUE(Build(model).ok) << c.script;
            }
        }
        // The failing build must leave this state as it was: geometry that existed stays.
        const bool had_geometry = bool(model.model().getGeometry());
        // "1e400" overflows a double, while "nan" and "1,5" are not plain numbers; each one must
        // be rejected as "not valid".
        if (c.value) {
            GenericOptionGroup options("o", "o");
            options.addOption(GenericOption("size", GenericOptionKind::e_number,
                                            GenericValueType::e_number, c.value));
            model.setOptions(options);
        }
        // The failing build runs with this case's script.
        Kavro::Test::FakeOpenSCAD fake(dir, c.script);
        const Built built = Build(model);
        EXPECT_FALSE(built.ok) << c.script;
        EXPECT_TRUE(built.log->contains(c.message, LogLevel::Error)) << c.script;
        EXPECT_EQ(bool(model.model().getGeometry()), had_geometry) << c.script;
        ASSERT_FALSE(model.diagnostics().empty()) << c.script;
        EXPECT_EQ(model.diagnostics()[0].level, LogLevel::Error);
    }
    // The error's line past the end is clamped to the code's last line.
    Kavro::Test::FakeOpenSCAD fake(dir, warning_then_fail);
    SCADModel model = MakeModel("cube(1);\ncube(2);\n");
    Build(model);
    ASSERT_EQ(model.diagnostics().size(), 1u);
    EXPECT_EQ(model.diagnostics()[0].line, 2u);
    EXPECT_EQ(model.diagnostics()[0].text.view(), "Parser error: syntax error");
    EXPECT_EQ(BuildFolders(), 0u);
}

// A program path that does not exist must fail with "cannot be run" and leave the code untouched.
TEST_F(SCADModelFakeTest, MissingProgramKeepsTheCode) {
    OpenSCADOptions::Program().set("/nonexistent/openscad");
    SCADModel model = MakeModel("cube(1);");
    const Built built = Build(model);
    // Program is cleared before the expectations, so a failed check cannot leave the bad path set
    // for later tests.
    OpenSCADOptions::Program().set("");
    EXPECT_FALSE(built.ok);
    EXPECT_TRUE(built.log->contains("cannot be run", LogLevel::Error));
    EXPECT_EQ(model.scadCode().view(), "cube(1);");
}

TEST_F(SCADModelFakeTest, TimeoutEndsARunawayBuild) {
    // exec makes the child process sleep itself, so ending that one process ends the build.
    Kavro::Test::FakeOpenSCAD fake(dir, "exec sleep 30");
    // With a 0.3 s timeout, the 30 s sleep must be killed, reported as "OpenSCAD Timeout", and
    // leave no child or build folder behind.
    OpenSCADOptions::Timeout().set(0.3);
    SCADModel model = MakeModel("cube(1);");
    const Built built = Build(model);
    EXPECT_FALSE(built.ok);
    EXPECT_TRUE(built.log->contains("OpenSCAD Timeout", LogLevel::Error));
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
    EXPECT_EQ(BuildFolders(), 0u);
}

TEST_F(SCADModelFakeTest, StopRequestEndsOpenscadWithoutTheLockHeld) {
    Kavro::Test::FakeOpenSCAD fake(dir, "exec sleep 30");
    DesignObjectLookup lookup;
    Scene scene("s");
    // The model lives in a scene added to a lookup, so rebuild can work under the lookup's lock.
    SCADModel model(scene.createChild());
    model.model().setTypeName(SCADModel::TypeName());
    model.setSCAD("cube(1);");
    {
        WLock lock = lookup.writeLock();
        lookup.addScene(scene);
    }
    std::atomic<bool> finished{false};
    std::atomic<bool> result{true};
    BasicThread thread("SCAD Rebuild", true, [&] {
        // No log handle is given; only the result and the lock behaviour are checked.
        result = model.rebuild({}, lookup.lockPtr());
        finished = true;
    });
    // Openscad runs: the write lock is free meanwhile.
    while (ProcessRunner::RunningChildren() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        // Getting the write lock while the build is unfinished shows that rebuild does not hold
        // the lock while openscad runs.
        WLock lock = lookup.writeLock();
        EXPECT_FALSE(finished.load());
    }
    // Stopping the thread must end the build with false and kill the sleeping child.
    thread.stopThread();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(result.load());
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
    EXPECT_EQ(BuildFolders(), 0u);
    lookup.clearHistory();
}

TEST_F(SCADModelFakeTest, ResultOfChangedCodeIsDropped) {
    // The script sleeps 0.3 s before printing, so the editor's change after 100 ms lands while the
    // build is still running.
    Kavro::Test::FakeOpenSCAD fake(dir, "sleep 0.3\n" + cat());
    SCADModel model = MakeModel("cube(1);");
    SceneLock lock;
    std::thread editor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The edit is made under the same lock that rebuild uses, as an editor would make it.
        WLock write(lock);
        model.setSCAD("cube(2);");
    });
    auto [handle, log] = LogCollector::Create();
    EXPECT_FALSE(model.rebuild(handle, &lock));
    editor.join();
    EXPECT_TRUE(log->contains("changed while it was built"));
    // The result built from the old code is thrown away: no geometry is stored.
    EXPECT_FALSE(model.model().getGeometry());
}

// What a build sent as "-D" texts, one per line.
std::string Defines(const fs::path& args_file) {
    std::ifstream in(args_file);
    std::string out;
    std::string line;
    // next is true when the previous line was "-D", so the current line is that define's text; for
    // example, the lines "-D" and "w=3" give "w=3\n".
    bool next = false;
    while (std::getline(in, line)) {
        if (next) {
            out += line + "\n";
        }
        next = line == "-D";
    }
    return out;
}

TEST_F(SCADModelFakeTest, StoredValuesFollowTheCodesNewDefaultUnlessTheUserChangedThem) {
    const fs::path args = dir / "args";
    Kavro::Test::FakeOpenSCAD fake(dir,
                                   "printf '%s\\n' \"$@\" > '" + args.string() + "'\n" + cat());
    SCADModel model = MakeModel("h = 15;\nw = 1;\nx = 5;\ncube([w, 1, h]);");
    // As the page stores them: every value on show, w changed by the user.
    GenericOptionGroup values("o", "o");
    // h and x equal their defaults (15 and 5), so only w=3 differs and only w is sent.
    for (const auto& [name, value] : {std::pair{"h", "15"}, {"w", "3"}, {"x", "5"}}) {
        values.addOption(
            GenericOption(name, GenericOptionKind::e_number, GenericValueType::e_number, value));
    }
    model.setOptions(values);
    ASSERT_TRUE(Build(model).ok);
    EXPECT_EQ(Defines(args), "w=3\n");

    // h's default moves to 25 and x turns boolean: the stored h=15 matched the old default, so h
    // follows the code; x's numeric 5 no longer fits and is dropped with one warning.
    model.setSCAD("h = 25;\nw = 2;\nx = true;\ncube([w, 1, h]);");
    const Built built = Build(model);
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(Defines(args), "w=3\n") << "h follows the code, w stays the user's, x is dropped";
    u32 warnings = 0;
    for (const SCADDiagnostic& d : model.diagnostics()) {
        warnings +=
            d.text.view().indexOf("\"x\"") != StringView::npos && d.level == LogLevel::Warning;
    }
    EXPECT_EQ(warnings, 1u);
    // The stored options keep only the user's w; h and x are removed.
    const GenericOptionGroup now = model.getOptions();
    EXPECT_FALSE(now.hasOption("h"));
    EXPECT_FALSE(now.hasOption("x"));
    ASSERT_TRUE(now.hasOption("w"));
    EXPECT_EQ(now.option("w")->value.view(), "3");
    ASSERT_TRUE(Build(model).ok);
    EXPECT_TRUE(model.diagnostics().empty()) << "the dropped value warns once";

    // Values stored without their defaults (older files) still load and still win.
    JSONNode legacy;
    ASSERT_TRUE(
        legacy.parse("[{\"name\":\"h\",\"type\":0,\"value\":\"25\"},"
                     "{\"name\":\"w\",\"type\":0,\"value\":\"4\"}]"));
    model.model().setMetaData("scad_options", legacy);
    model.setSCAD("h = 30;\nw = 2;\ncube([w, 1, h]);");
    ASSERT_TRUE(Build(model).ok);
    EXPECT_EQ(Defines(args), "h=25\nw=4\n");
}

TEST_F(SCADModelFakeTest, ABuildsProcessesShareTheMemoryLimit) {
    const fs::path limits = dir / "limits";
    // Each run appends its address-space limit (ulimit -v, in KB) to "limits"; four named shapes
    // give four runs.
    Kavro::Test::FakeOpenSCAD fake(dir, "ulimit -v >> '" + limits.string() + "'\n" + cat());
    OpenSCADOptions::MemoryLimit().set(2048.0);
    SCADModel model = MakeModel("cube(1); // A\ncube(2); // B\ncube(3); // C\ncube(4); // D\n");
    const bool ok = Build(model).ok;
    // Set back before the assertion so a failure cannot leave the 2048 MB limit for later tests.
    OpenSCADOptions::MemoryLimit().set(4096.0);
    ASSERT_TRUE(ok);
    // At most two at once (2048 MB holds two of 1024 MB), each with its share.
    std::ifstream in(limits);
    u32 runs = 0;
    for (std::string line; std::getline(in, line); ++runs) {
        // 1024 MB is 1024 * 1024 KB, the share of each of two runs under 2048 MB.
        EXPECT_LE(std::stoull(line), 1024u * 1024u) << "KB";
    }
    EXPECT_EQ(runs, 4u);
}

TEST_F(SCADModelFakeTest, AShapeThatRanOutOfItsShareRunsAgainAloneWithTheWholeLimit) {
    struct Case {
        // "$(eval echo \${$#})" is the script's last argument, its input file; the run aborts when
        // that file holds "sphere" and ulimit -v is under needs_kb.
        u64 needs_kb;  // the sphere's run aborts below this address space
        bool built;
        const char* message;
    };
    // 4096 << 10 is 4,194,304 KB (4096 MB): rerun alone with the whole limit, the sphere fits; one
    // KB more and it fails even alone, and the error names the 4096 MB limit.
    const Case cases[] = {
        {u64(4096) << 10, true, nullptr},
        {(u64(4096) << 10) + 1, false, "(limit 4096 MB, option \"OpenSCAD Memory Limit\")"},
    };
    for (const Case& c : cases) {
        Kavro::Test::FakeOpenSCAD fake(
            dir, "if grep -q sphere \"$(eval echo \\${$#})\" && [ \"$(ulimit -v)\" -lt " +
                     std::to_string(c.needs_kb) + " ]; then kill -ABRT $$; fi\n" + cat());
        OpenSCADOptions::MemoryLimit().set(4096.0);
        SCADModel model =
            MakeModel("cube(1); // A\ncube(2); // B\ncube(3); // C\nsphere(4); // Big\n");
        const Built built = Build(model);
        EXPECT_EQ(built.ok, c.built) << c.needs_kb;
        if (c.message) {
            EXPECT_TRUE(built.log->contains(c.message, LogLevel::Error)) << c.needs_kb;
        }
        // No error may cite the 1024 MB share, since a failed share is retried with the whole
        // limit.
        EXPECT_FALSE(built.log->contains("1024 MB", LogLevel::Error)) << c.needs_kb;
    }
}

TEST_F(SCADModelFakeTest, NamedShapesBecomeChildrenThatKeepTheirIds) {
    // The script appends every input file to "inputs", so the text of each run can be checked.
    Kavro::Test::FakeOpenSCAD fake(
        dir, "cat \"$(eval echo \\${$#})\" >> '" + (dir / "inputs").string() + "'\n" + cat());
    // Two named shapes, Base and Pin, become children, while the unnamed sphere stays on the root;
    // the @materials comment defines "steel".
    const StringView code =
        "/* @materials {\"steel\": {\"color\": [180, 180, 190], \"shininess\": 0.6}} */\n"
        "w = 1;\n"
        "cube(w); // Base\n"
        "color(\"steel\") translate([0, 0, 5])\n"
        "  cylinder(h = 8, r = 3); // Pin\n"
        "sphere(1);\n";
    SCADModel model = MakeModel(code);
    ASSERT_TRUE(Build(model).ok);
    ASSERT_EQ(model.model().childCount(), 2u);
    const SCADModel base(model.model().child(0));
    const SCADModel pin(model.model().child(1));
    ASSERT_TRUE(base.valid());
    EXPECT_EQ(base.model().name().text().view(), "Base");
    EXPECT_EQ(base.scadCode().view(), "cube(w);");
    EXPECT_EQ(base.codeOffset(), code.indexOf("cube(w)"));
    EXPECT_EQ(pin.scadCode().view(),
              "color(\"steel\") translate([0, 0, 5])\n  cylinder(h = 8, r = 3);");
    EXPECT_EQ(pin.rootModel().model(), model.model());
    ASSERT_TRUE(pin.model().getMaterial());
    EXPECT_EQ(pin.model().getMaterial()->color(UVType::e_diffuse), RGBColor(180, 180, 190));
    EXPECT_TRUE(model.model().getGeometry());  // the sphere
    // The root's own code has no offset in the source; children record where their code starts.
    EXPECT_EQ(model.codeOffset(), SCADModel::kNoOffset);

    // Each run saw the other shapes blanked, lines kept; the material's name became its
    // colour, which openscad reads (two runs hold the pin's line, blanked in one).
    std::ifstream in(dir / "inputs");
    std::string inputs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The steel colour 180, 180, 190 divided by 255 gives 0.70588…, 0.70588… and 0.74509….
    const std::string steel = "color([0.7058823529411765, 0.7058823529411765, 0.7450980392156863])";
    // Three runs of the code's length; only one run holds the pin with its colour name replaced,
    // which adds the length difference once.
    EXPECT_EQ(inputs.size(),
              3 * code.size() + steel.size() - std::string("color(\"steel\")").size());
    EXPECT_EQ(inputs.find("color(\"steel\")"), std::string::npos);
    EXPECT_NE(inputs.find(steel), std::string::npos) << inputs;
    // Six lines per run times three runs: the line count is kept in each input.
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), '\n'), 3 * 6);

    const UUID base_id = base.model().id();
    const UUID pin_id = pin.model().id();
    // Pin and Base swap places and Extra is new; children are matched by name and keep their ids,
    // with Base still first and Pin second.
    model.setSCAD("cylinder(h = 1, r = 1); // Pin\ncube(3); // Base\ncube(4); // Extra\n");
    ASSERT_TRUE(Build(model).ok);
    ASSERT_EQ(model.model().childCount(), 3u);
    EXPECT_EQ(model.model().child(0).id(), base_id);
    EXPECT_EQ(model.model().child(1).id(), pin_id);
    EXPECT_EQ(SCADModel(model.model().child(0)).scadCode().view(), "cube(3);");
    EXPECT_FALSE(model.model().getGeometry());  // every shape is named

    // Dropping Pin and Extra leaves one child, still Base with its old id.
    model.setSCAD("cube(1); // Base\n");
    ASSERT_TRUE(Build(model).ok);
    ASSERT_EQ(model.model().childCount(), 1u);
    EXPECT_EQ(model.model().child(0).id(), base_id);
}

TEST_F(SCADModelFakeTest, StaleBuildFoldersOfEndedProcessesGo) {
    const fs::path temp(FileResource::ProgramTempPath().path().toStdString());
    // The folder name holds pid 999999999, which is taken to have no running process, so the
    // folder and its contents go.
    fs::create_directories(temp / "scad-999999999-abcdef" / "x");
    fs::create_directories(temp / "scad-1-live");  // pid 1 runs
    RemoveStaleBuildFolders();
    EXPECT_FALSE(fs::exists(temp / "scad-999999999-abcdef"));
    EXPECT_TRUE(fs::exists(temp / "scad-1-live"));
    fs::remove_all(temp / "scad-1-live");
}

}  // namespace
