/*
 * Tests CuraEngineBackend by pointing it at fake CuraEngine shell scripts that record their
 * arguments and environment, print chosen stderr text and write chosen G-code. Each test sets the
 * program, definitions or timeout through CuraEngineOptions, calls the backend, and then checks
 * the result, the log collector's messages, the estimates and the output file. The fixture fills
 * the output with "previous G-code" beforehand, so every failure can show that the file was left
 * alone. TearDown resets the options so one test's fake program or timeout does not reach the
 * next. The last test runs the installed CuraEngine through the factory registry and is skipped
 * when the program is absent.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Beadline/SlicerBackendFactory.h"
#include "CuraCalibration.h"
#include "CuraEngineAdapter/CuraEngineBackend.h"
#include "CuraGCodeSegments.h"
#include "Plintor/FileReplacement.h"
#include "Plintor/ProcessRunner.h"
#include "TestSupport/FakeProgram.h"
#include "TestSupport/TestEnvironment.h"

// Registers the adapter's backend factories; RealCuraEngineSlicesACube calls it before asking the
// registry for "curaengine".
extern "C" void CuraEngineAdapterSetupFactoriesForKavro();

using namespace Kavro;
using namespace std::chrono_literals;

namespace {

using Kavro::Test::ReadFileText;

// A G-code file as CuraEngine writes it, with the header's placeholders.
constexpr const char* kFakeGCode =
    ";FLAVOR:Marlin\n;TIME:6666\n;Filament used: 0m\n;Layer height: 0.2\n\n"
    "M82 ;absolute extrusion mode\n;LAYER:0\nG0 F6000 X100 Y100 Z0.2\n;TYPE:WALL-OUTER\n"
    "G1 F1200 X110 Y100 E0.3\n;TIME_ELAPSED:42.5\n";

// The body of a fake CuraEngine that records its arguments and environment, writes `stderr_text`
// and, when `gcode` is given, the G-code to its -o file.
std::string FakeCura(const std::filesystem::path& dir, const std::string& stderr_text,
                     const char* gcode, int exit_code = 0) {
    // The G-code and stderr text go into files that the script cats, so any quotes, newlines or
    // brackets in them need no shell quoting.
    std::ofstream(dir / "gcode.txt", std::ios::binary) << (gcode ? gcode : "");
    std::ofstream(dir / "stderr.txt", std::ios::binary) << stderr_text;
    // The script writes one argument per line to args.txt and LC_ALL to env.txt. The for loop
    // leaves the last argument in out, and the script uses that as the file to write the G-code
    // to.
    std::string body = "printf '%s\\n' \"$@\" > '" + (dir / "args.txt").string() + "'\n" +
                       "echo \"$LC_ALL\" > '" + (dir / "env.txt").string() + "'\n" + "cat '" +
                       (dir / "stderr.txt").string() + "' >&2\n" + "for a; do out=\"$a\"; done\n";
    // With no G-code the script writes no file, which is the "no G-code" failure case.
    if (gcode) {
        body += "cat '" + (dir / "gcode.txt").string() + "' > \"$out\"\n";
    }
    body += "exit " + std::to_string(exit_code);
    return Kavro::Test::WriteFakeProgram(dir, "CuraEngine", body);
}

class CuraEngineBackendTest : public ::testing::Test {
protected:
    // The output starts with a known text so that OutputUntouched can tell whether a failed slice
    // wrote to it.
    void SetUp() override {
        CuraEngineOptions::definitions().set(String(CURA_TEST_DEFINITIONS_DIR));
        std::tie(log, collector) = LogCollector::Create();
        output = File(String((dir / "print.gcode").string()));
        output.writeData("previous G-code\n");
    }
    // Resets every option a test may set, because the options outlive the fixture.
    void TearDown() override {
        CuraEngineOptions::program().reset();
        CuraEngineOptions::definitions().reset();
        CuraEngineOptions::timeout().reset();
    }

    PrintSettings Settings() const {
        PrintSettings s;
        s.syncFilamentsToExtruderCount();
        return s;
    }
    Buffer<MeshDefinition> Cube(double size = 20) const {
        return {BoxMesh(100, 100, 0, 100 + size, 100 + size, size)};
    }
    // Sets the estimates to NaN first, so a failure test can check with isnan that nothing was
    // written through the pointers.
    bool Slice(const Buffer<MeshDefinition>& meshes, const PrintSettings& settings) {
        segments.clear();
        time = filament = NAN;
        return backend.slice(meshes, settings, output, segments, log, &time, &filament);
    }
    bool OutputUntouched() const {
        return ReadFileText(output.path().c_str()) == "previous G-code\n";
    }

    std::filesystem::path dir = Kavro::Test::MakeTempDir("cura");
    CuraEngineBackend backend;
    LogPtr log;
    std::shared_ptr<LogCollector> collector;
    File output;
    Buffer<ToolpathSegment> segments;
    double time = NAN, filament = NAN;
};

// The stderr echoes a setting whose quoted value holds "[ERROR]" and "Print time (s): 999";
// neither may fail the slice or become an estimate. The header block reports TIME 43 and 0.012 m
// of filament.
TEST_F(CuraEngineBackendTest, FakeRunRefillsTheHeaderAndReadsSegments) {
    const std::string chatter(100 * 1024, 'x');  // more than a pipe holds
    CuraEngineOptions::program().set(String(FakeCura(
        dir,
        chatter +
            "\n[WARNING]  -s machine_start_gcode=\"[ERROR] in a snippet\nPrint time (s): 999\" "
            "-s speed_print=\"50\"\n"
            "Gcode header after slicing:\n;FLAVOR:Marlin\n;TIME:43\n;Filament used: 0.012m\n"
            "End of gcode header.\n",
        kFakeGCode)));
    PrintSettings settings = Settings();
    settings.printer.machine_start_gcode = "[ERROR] in a snippet\nPrint time (s): 999";
    ASSERT_TRUE(Slice(Cube(), settings)) << collector->messages().back().toStdString();

    const std::string gcode = ReadFileText(output.path().c_str());
    // The file's placeholder values 6666 and 0m are replaced by the reported 43 and 0.012m, and
    // the header line after them is kept.
    EXPECT_EQ(
        gcode.rfind(";FLAVOR:Marlin\n;TIME:43\n;Filament used: 0.012m\n;Layer height: 0.2\n", 0),
        0u)
        << gcode;
    // The time comes from the last TIME_ELAPSED (42.5), not from the header's 43 or the echoed
    // 999. The filament is 0.012 m, read as 12 mm.
    EXPECT_DOUBLE_EQ(time, 42.5);
    EXPECT_DOUBLE_EQ(filament, 12.0);
    // There is one segment for the G0 travel and one for the G1 under TYPE:WALL-OUTER.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].feature, PrintFeature::e_outer_wall);

    const std::string args = ReadFileText(dir / "args.txt");
    EXPECT_EQ(args.substr(0, 12), "slice\n-v\n-p\n");
    EXPECT_NE(
        args.find("-m2\n-j\n" + std::string(CURA_TEST_DEFINITIONS_DIR) + "fdmprinter.def.json\n"),
        std::string::npos);
    // Per-extruder settings follow -e0 as "-s key=value" pairs.
    EXPECT_NE(args.find("\n-e0\n-s\nmachine_nozzle_size=0.4\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(dir / "env.txt"), "C\n");
    // The private folder of the run is gone.
    const auto mesh = args.substr(args.find("\n-l\n") + 4);
    // The argument after -l is the mesh file; it must no longer exist after the run.
    EXPECT_FALSE(std::filesystem::exists(mesh.substr(0, mesh.find('\n'))));

    // No estimate pointers: nothing is written through them.
    segments.clear();
    // Null estimate pointers are allowed, and the slice still succeeds.
    EXPECT_TRUE(backend.slice(Cube(), settings, output, segments, log, nullptr, nullptr));
}

// Each case makes the run fail in a different way. An "[ERROR]" counts even at exit code 0 and
// even after progress text on the same line, and G-code without a LAYER marker is refused.
TEST_F(CuraEngineBackendTest, FailuresLeaveTheOutputAlone) {
    struct Case {
        const char* what;
        std::string stderr_text;
        const char* gcode;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"exit 1", "[ERROR] Couldn't load the definitions\n", kFakeGCode, 1,
         "exit code 1: [ERROR] Couldn't"},
        {"error at exit 0", "[ERROR] Layer height 0 is disallowed.\n", kFakeGCode, 0,
         "Layer height 0"},
        {"error mid-line", "Progress:slice:1:1 \t0.5%[ERROR] Mesh has no faces\n", kFakeGCode, 0,
         "no faces"},
        {"no layer", "", ";FLAVOR:Marlin\nG28\n", 0, "no layer"},
        {"no G-code", "", nullptr, 0, "wrote no G-code"},
    };
    for (const Case& c : cases) {
        collector->clear();
        CuraEngineOptions::program().set(
            String(FakeCura(dir, c.stderr_text, c.gcode, c.exit_code)));
        EXPECT_FALSE(Slice(Cube(), Settings())) << c.what;
        EXPECT_TRUE(collector->contains(c.message, LogLevel::Error)) << c.what;
        EXPECT_TRUE(OutputUntouched()) << c.what;
        EXPECT_TRUE(std::isnan(time)) << c.what;
    }
    // No file named after the output plus a suffix may stay beside it after the failures.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("print.gcode."))
            << "left behind: " << entry.path();
    }
}

// The G-code goes to a caller's temporary file beside the target (as every G-code save writes
// it): a failure to write it names the target's folder, with the reason, not that file.
TEST_F(CuraEngineBackendTest, AWriteFailureNamesTheFolderNotATemporaryFile) {
    // The fake program writes its output and then deletes this folder, so the move from the
    // temporary file into place fails with ENOENT.
    const std::filesystem::path folder = dir / "card";
    std::filesystem::create_directories(folder);
    std::ofstream(dir / "gcode.txt", std::ios::binary) << kFakeGCode;
    // The folder goes while CuraEngine runs, as a card taken out.
    CuraEngineOptions::program().set(String(Kavro::Test::WriteFakeProgram(
        dir, "CuraEngine",
        "for a; do out=\"$a\"; done\ncat '" + (dir / "gcode.txt").string() +
            "' > \"$out\"\nrm -rf '" + folder.string() + "'\n")));
    // FileReplacement supplies the temporary file beside folder/print.gcode that the backend
    // writes.
    FileReplacement replacement(File(String((folder / "print.gcode").string())));
    ASSERT_TRUE(replacement.valid()) << replacement.problem().c_str();
    EXPECT_FALSE(
        backend.slice(Cube(), Settings(), replacement.file(), segments, log, &time, &filament));
    const std::vector<String> errors = collector->messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    // There is exactly one error, and it names the folder and strerror(ENOENT), not the temporary
    // file's path.
    EXPECT_EQ(errors[0].toStdString(),
              "Cannot write the G-code in " + folder.string() + ": " + std::strerror(ENOENT));
}

// Each case must be refused before the program starts; the absence of args.txt shows that the
// script never ran.
TEST_F(CuraEngineBackendTest, BadInputIsRefusedBeforeTheRun) {
    CuraEngineOptions::program().set(String(FakeCura(dir, "", kFakeGCode)));
    MeshDefinition invalid = BoxMesh(0, 0, 0, 10, 10, 10);
    // The index 99 points past the box's vertices, so the mesh has no valid triangle.
    invalid.triangles[0][1] = 99;
    MeshDefinition off_bed = BoxMesh(0, 0, -0.01, 10, 10, 10);
    struct Case {
        const char* what;
        Buffer<MeshDefinition> meshes;
        std::function<void(PrintSettings&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no mesh", {}, nullptr, "No model to slice"},
        {"invalid mesh", {invalid}, nullptr, "Model 1 has no valid"},
        {"below the bed", {off_bed}, nullptr, "outside the print volume (z = -0.01"},
        {"beyond the volume", {BoxMesh(210, 0, 0, 220.01, 10, 10)}, nullptr, "(x = 220.01"},
        {"negative speed", Cube(), [](PrintSettings& s) { s.print.speed_print = -0.005; },
         "speed_print"},
        {"NaN speed", Cube(), [](PrintSettings& s) { s.print.speed_wall_0 = NAN; }, "speed_wall_0"},
        {"printable area beyond 10 m", Cube(),
         [](PrintSettings& s) {
             s.printer.title = "Far Away";
             s.printer.extras.emplace_back(String("printable_area"),
                                           String("1e70x0,2e70x0,2e70x220,1e70x220"));
         },
         "printer \"Far Away\" reaches more than 10 m"},
        // Laid on a 300 x 300 mm plate, the 0.05 mm area's origin would lie 600 m away.
        {"printable area beyond 10 m once resized", Cube(),
         [](PrintSettings& s) {
             s.printer.title = "Squeezed";
             // machine_width and machine_depth are in metres. The 0.05 mm area is scaled by 300 /
             // 0.05 = 6000, so its 100 mm offset becomes 600,000 mm.
             s.printer.machine_width = s.printer.machine_depth = 0.3;
             s.printer.extras.emplace_back(String("printable_area"),
                                           String("100x100,100.05x100,100.05x100.05,100x100.05"));
         },
         "printer \"Squeezed\" reaches more than 10 m from its origin on its build plate of 300 x "
         "300 mm"},
        {"width beyond 10 m", Cube(), [](PrintSettings& s) { s.printer.machine_width = 20; },
         "has a build plate width of 20 m"},
    };
    for (const Case& c : cases) {
        collector->clear();
        PrintSettings settings = Settings();
        if (c.change) {
            c.change(settings);
        }
        EXPECT_FALSE(Slice(c.meshes, settings)) << c.what;
        EXPECT_TRUE(collector->contains(c.message, LogLevel::Error)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "args.txt")) << c.what << ": the program ran";
    }
    EXPECT_TRUE(OutputUntouched());
}

// On a bed whose corner is not 0,0 every position is moved; one that cannot be fails the slice.
TEST_F(CuraEngineBackendTest, APositionThatCannotBeMovedFailsTheSlice) {
    PrintSettings settings = Settings();
    settings.printer.extras.emplace_back(String("printable_area"),
                                         String("-110x-110,110x-110,110x110,-110x110"));
    // The X value has 65 digits, more than the mover handles, as CuraEngineBedTest shows.
    const std::string far = "G1 X1" + std::string(64, '0') + " Y100 E0.5\n";
    const std::pair<std::string, const char*> cases[] = {
        {std::string(kFakeGCode), nullptr},
        {std::string(kFakeGCode).replace(std::string(kFakeGCode).find(";TIME_ELAPSED"), 0, far),
         "line 11 holds a position that cannot be moved"},
    };
    for (const auto& [gcode, message] : cases) {
        collector->clear();
        // The output is filled again because the first case replaced it.
        output.writeData("previous G-code\n");
        CuraEngineOptions::program().set(String(FakeCura(dir, "", gcode.c_str())));
        if (!message) {
            ASSERT_TRUE(Slice(Cube(), settings)) << collector->messages().back().toStdString();
            EXPECT_NE(ReadFileText(output.path().c_str()).find("G0 F6000 X-10 Y-10 Z0.2\n"),
                      std::string::npos);
            continue;
        }
        EXPECT_FALSE(Slice(Cube(), settings));
        EXPECT_TRUE(collector->contains(message, LogLevel::Error))
            << collector->messages().back().toStdString();
        EXPECT_TRUE(OutputUntouched());
    }
}

TEST_F(CuraEngineBackendTest, MissingProgramOrDefinitions) {
    // A program path that does not exist gives the backend's not-found message.
    CuraEngineOptions::program().set(String((dir / "no-such-CuraEngine").string()));
    EXPECT_FALSE(Slice(Cube(), Settings()));
    EXPECT_TRUE(collector->contains(CuraEngineBackend::NotFoundMessage(), LogLevel::Error));

    CuraEngineOptions::program().set(String(FakeCura(dir, "", kFakeGCode)));
    const auto defs = Kavro::Test::MakeTempDir("defs");
    // The definitions folder has only fdmprinter.def.json, and the error names the extruder file
    // that is missing.
    std::ofstream(defs / "fdmprinter.def.json") << "{}";  // no fdmextruder.def.json beside it
    CuraEngineOptions::definitions().set(String(defs.string()));
    collector->clear();
    EXPECT_FALSE(Slice(Cube(), Settings()));
    EXPECT_TRUE(collector->contains("fdmextruder.def.json", LogLevel::Error));
    EXPECT_TRUE(OutputUntouched());
}

// The script ignores SIGTERM and touches the marker once it runs. The canceller waits up to 1000 ×
// 10 ms for the marker before it asks the log to cancel.
TEST_F(CuraEngineBackendTest, CancelStopsAProgramThatIgnoresSigterm) {
    const auto marker = dir / "running";
    CuraEngineOptions::program().set(String(Kavro::Test::WriteFakeProgram(
        dir, "CuraEngine",
        "trap '' TERM\ntouch '" + marker.string() + "'\nwhile :; do sleep 1; done")));
    std::thread canceller([&] {
        for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        log.requestCancel();
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(Slice(Cube(), Settings()));
    canceller.join();
    // SIGTERM is ignored: SIGKILL after the 2 s grace.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    EXPECT_TRUE(collector->contains("cancelled"));
    // No child process may be left after the kill.
    EXPECT_EQ(ProcessRunner::RunningChildren(), 0u);
    EXPECT_TRUE(OutputUntouched());
}

TEST_F(CuraEngineBackendTest, SilentProgramTimesOut) {
    // exec turns the shell into sleep, so the program prints nothing for 30 s and the 0.3 s
    // silence limit ends it.
    CuraEngineOptions::program().set(
        String(Kavro::Test::WriteFakeProgram(dir, "CuraEngine", "exec sleep 30")));
    CuraEngineOptions::timeout().set(0.3);
    EXPECT_FALSE(Slice(Cube(), Settings()));
    EXPECT_TRUE(collector->contains("was silent for 0.3 s", LogLevel::Error));
}

TEST_F(CuraEngineBackendTest, CalibrationModes) {
    const Buffer<CalibrationMode> modes = backend.supportedCalibrations();
    std::set<int> offered;
    for (CalibrationMode m : modes) {
        offered.insert(int(m));
    }
    // The modes are compared as their integer values; e_cornering is not among them, so the
    // request below fails.
    EXPECT_EQ(offered, (std::set<int>{4, 5, 6, 7, 8}));
    const SlicerBackendCapabilities caps = backend.capabilities();
    EXPECT_TRUE(caps.tree_support && caps.lightning_infill && caps.adaptive_layer_height &&
                caps.ironing);
    EXPECT_FALSE(caps.organic_tree_support || caps.pressure_advance || caps.input_shaping);

    CalibrationParams params;
    params.mode = CalibrationMode::e_cornering;
    EXPECT_FALSE(backend.generateCalibration(params, output, segments, log, &time, &filament));
    EXPECT_TRUE(collector->contains("cannot print this calibration", LogLevel::Error));
}

TEST_F(CuraEngineBackendTest, OptionsLiveInExternalPrograms) {
    // Registering puts the three options under "External Programs" in the user options.
    CuraEngineOptions::Register();
    std::set<std::string> names;
    for (ApplicationOptionBase* option :
         ApplicationOptions::UserOptions().optionsInCategory("External Programs")) {
        names.insert(option->name().text().toStdString());
    }
    EXPECT_TRUE(names.count("CuraEngine Program"));
    EXPECT_TRUE(names.count("CuraEngine Definitions"));
    EXPECT_TRUE(names.count("CuraEngine Timeout"));
    EXPECT_EQ(CuraEngineOptions::timeout().defaultValue(), 300.0);
    EXPECT_TRUE(CuraEngineOptions::definitions().defaultValue().view().endsWith("/CuraEngine/"));
}

// The real program, reached through the registry as the printing core reaches it.
TEST_F(CuraEngineBackendTest, RealCuraEngineSlicesACube) {
    // Skipped where no CuraEngine is on the path.
    if (ProcessRunner::FindProgram("CuraEngine").empty()) {
        GTEST_SKIP() << "CuraEngine is not installed (Debian package cura-engine)";
    }
    CuraEngineAdapterSetupFactoriesForKavro();
    SlicerBackend* registered = SlicerBackendFactory::getBackend("curaengine");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->displayName().text().toStdString(), "CuraEngine");

    PrintSettings settings = Settings();
    // The layer height is in metres, so this is 0.2 mm.
    settings.print.layer_height = 0.0002;
    // The bracket placeholders are filled from the settings before slicing; the check below
    // expects 60 and 200.
    settings.printer.machine_start_gcode =
        "M190 S[bed_temperature]\nM109 S[nozzle_temperature]\nG28";
    Buffer<ToolpathSegment> out;
    double seconds = NAN, millimetres = NAN;
    ASSERT_TRUE(registered->slice(Cube(), settings, output, out, log, &seconds, &millimetres))
        << collector->messages().back().toStdString();

    const std::string gcode = ReadFileText(output.path().c_str());
    // CuraEngine's own values replace the placeholder TIME and filament lines.
    EXPECT_EQ(gcode.find(";TIME:6666"), std::string::npos);
    EXPECT_EQ(gcode.find(";Filament used: 0m"), std::string::npos);
    EXPECT_NE(gcode.find("M82 ;absolute extrusion mode\nM190 S60\nM109 S200\nG28\n"),
              std::string::npos);
    EXPECT_LT(gcode.find("M82"), gcode.find("M109"));  // not heated by CuraEngine before it
    size_t layers = 0;
    for (size_t at = gcode.find(";LAYER:"); at != std::string::npos;
         at = gcode.find(";LAYER:", at + 1)) {
        ++layers;
    }
    // Traced through the formula: 1 + floor((20 - 0.3) / 0.2 + 0.5) = 1 + floor(99) = 100 layers.
    EXPECT_EQ(layers, 100u);  // 1 + floor((H - h0) / h + 0.5): 20 mm, 0.3 mm first, then 0.2 mm
    EXPECT_GT(seconds, 0);
    EXPECT_GT(millimetres, 0);

    // The segments are those of the G-code file.
    Buffer<ToolpathSegment> again;
    // Reading the written file again, with a 0.4 mm nozzle and 1.75 mm filament, must give the
    // same segments. NaN widths count as equal.
    CuraGCodeSegments reader(0.4, 1.75, again);
    std::istringstream in(gcode);
    std::set<int> features;
    for (std::string line; std::getline(in, line);) {
        reader.line(StringView(line));
    }
    ASSERT_EQ(again.size(), out.size());
    for (u32 i = 0; i < out.size(); ++i) {
        features.insert(int(out[i].feature));
        ASSERT_EQ(out[i].feature, again[i].feature);
        ASSERT_EQ(out[i].x, again[i].x);
        ASSERT_TRUE(out[i].width == again[i].width ||
                    (std::isnan(out[i].width) && std::isnan(again[i].width)));
    }
    for (int f : {1, 2, 3, 5, 6}) {
        EXPECT_TRUE(features.count(f)) << "feature " << f;
    }

    // A calibration print: a tower of two 5 mm bands, the second at 205 °C.
    CalibrationParams params;
    params.mode = CalibrationMode::e_temperature_tower;
    // From 200 to 205 in steps of 5, the tower has two bands.
    params.start = 200;
    params.end = 205;
    params.step = 5;
    params.printer = settings.printer;
    params.print = settings.print;
    const File tower(String((dir / "tower.gcode").string()));
    Buffer<ToolpathSegment> tower_segments;
    ASSERT_TRUE(
        registered->generateCalibration(params, tower, tower_segments, log, nullptr, nullptr))
        << collector->messages().back().toStdString();
    const std::string tower_gcode = ReadFileText(tower.path().c_str());
    // Layer 24 (0.3 + 24 x 0.2 = 5.1 mm) opens the second band.
    EXPECT_NE(tower_gcode.find(";LAYER:24\nM104 S205\n"), std::string::npos);
    EXPECT_FALSE(tower_segments.empty());

    // A failure keeps the G-code of the last success: a flat mesh gives no layer.
    Buffer<MeshDefinition> flat{BoxMesh(100, 100, 0, 120, 120, 0)};
    // A box of height 0 gives no layer; the slice fails, and the file still holds the cube's
    // G-code.
    EXPECT_FALSE(registered->slice(flat, settings, output, out, log, &seconds, &millimetres));
    EXPECT_EQ(ReadFileText(output.path().c_str()), gcode);
    // Empties the registry so that later tests start without the registered backend.
    SlicerBackendFactory::clear();
}

}  // namespace
