// Real CuraEngine on the shipped printers: the G-code lies on each printer's own bed, in its own
// coordinates, and keeps what the profiles ask for. Read back with the core's G-code line
// reader, not with the backend's own segments.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "Beadline/GCodeLineReader.h"
#include "Beadline/PrintProfileCatalog.h"
#include "CuraCalibration.h"
#include "CuraEngineAdapter/CuraEngineBackend.h"
#include "Plintor/JSONNode.h"
#include "Plintor/ProcessRunner.h"
#include "PrintingFixtures.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

// A point in millimetres on the bed plane.
struct Point {
    double x = 0, y = 0;
};

// The shipped delta's "printable_area", in its own coordinates.
const Point kDeltaBed[] = {{-69, -120}, {-138, 0}, {-69, 120}, {69, 120}, {138, 0}, {69, -120}};

// On the delta's hexagon, stretched by (sx, sy) when the delta was saved with another size.
bool InsideDelta(const Point& p, double sx = 1, double sy = 1) {
    // Convex and listed clockwise: inside is right of every edge, with 0.01 mm of slack.
    const u32 n = std::size(kDeltaBed);
    // The delta's hexagon spans 276 mm in x (-138 to 138) and 240 mm in y (-120 to 120); the call
    // sites stretch it to 300 mm with 300/276 and 300/240.
    for (u32 i = 0; i < n; ++i) {
        const Point a{kDeltaBed[i].x * sx, kDeltaBed[i].y * sy};
        const Point b{kDeltaBed[(i + 1) % n].x * sx, kDeltaBed[(i + 1) % n].y * sy};
        // The cross product divided by the edge length is the signed distance from the edge,
        // positive outside. For p=(0,0) on the first edge it is -69*120 - 120*69 = -16560, which
        // is inside.
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        // Comparing against 0.01 times the edge length allows the point to be 0.01 mm outside.
        if (cross > 0.01 * std::hypot(b.x - a.x, b.y - a.y)) {
            return false;
        }
    }
    return true;
}

// What a printer would do with the file: every extruding move's ends, per ";TYPE:".
struct GCodeRead {
    // Two points are stored per extruding move, its start and its end.
    std::vector<Point> extrusions;
    // The key is the last ";TYPE:" text seen; before any such comment, moves are counted under "".
    std::map<std::string, u32> moves_by_type;
    // A command letter plus an integer code, such as "G28"; parameters are not included.
    std::string first_motion;              // the first G command
    double hottest_bed = 0;                // the largest S of M140 / M190
    // Keyed by the full prefix, e.g. ";MINX:", as the check lambdas read it.
    std::map<std::string, double> header;  // ";MINX:" ... values

    // With no extrusions, low() returns +infinity and high() returns -infinity, so the bound
    // checks fail.
    Point low() const {
        Point p{INFINITY, INFINITY};
        for (const Point& e : extrusions) {
            p = {std::min(p.x, e.x), std::min(p.y, e.y)};
        }
        return p;
    }
    Point high() const {
        Point p{-INFINITY, -INFINITY};
        for (const Point& e : extrusions) {
            p = {std::max(p.x, e.x), std::max(p.y, e.y)};
        }
        return p;
    }
};

// Replays the file as a printer would: it tracks position, absolute or relative modes and the
// extruder value across lines.
GCodeRead ReadBack(const fs::path& file) {
    GCodeRead read;
    std::ifstream in(file);
    std::string text;
    double x = 0, y = 0, e = 0;
    bool absolute = true, absolute_e = true, in_layers = false;
    std::string type;
    while (std::getline(in, text)) {
        // Each of the four keys is 6 characters long, so substr(6) is the number after the colon.
        for (const char* key : {";MINX:", ";MINY:", ";MAXX:", ";MAXY:"}) {
            if (text.rfind(key, 0) == 0) {
                read.header[key] = std::stod(text.substr(6));
            }
        }
        GCodeLine line;
        // Comments are read even on lines without a command, so the markers below are seen on
        // comment-only lines.
        const bool command = ReadGCodeLine(text.data(), text.data() + text.size(), line);
        const StringView comment = line.commentText();
        // Moves before the first "LAYER:" comment, i.e. start G-code and priming, are never
        // recorded as extrusions.
        if (comment.startsWith("LAYER:")) {
            in_layers = true;
        } else if (comment.startsWith("TYPE:")) {
            type = std::string(comment.substr(5).data(), comment.size() - 5);
        }
        if (!command) {
            continue;
        }
        // The code is cast to int, so a fractional code such as G29.1 would be read as "G29".
        const std::string name = line.command + std::to_string(int(line.code));
        if (line.command == 'G' && read.first_motion.empty()) {
            read.first_motion = name;
        }
        if (line.is('M', 140) || line.is('M', 190)) {
            // M140 sets the bed temperature and M190 waits for it; both count, and the largest S
            // is kept.
            read.hottest_bed = std::max(read.hottest_bed, line.value('S'));
        } else if (line.is('G', 90) || line.is('G', 91)) {
            absolute = line.is('G', 90);
        } else if (line.is('M', 82) || line.is('M', 83)) {
            absolute_e = line.is('M', 82);
        } else if (line.is('G', 92)) {
            // G92 without E keeps the current extruder value, because e is passed as the default.
            e = line.value('E', e);
        } else if (line.is('G', 0) || line.is('G', 1)) {
            const Point from{x, y};
            // In relative mode (G91) an axis value is an offset from the last position; a missing
            // axis keeps its value.
            x = line.has('X') ? line.value('X') + (absolute ? 0 : x) : x;
            y = line.has('Y') ? line.value('Y') + (absolute ? 0 : y) : y;
            const double new_e = line.has('E') ? line.value('E') + (absolute_e ? 0 : e) : e;
            // An extrusion needs rising E and a change in X or Y. A retraction, or an unretract
            // without travel, is not counted.
            if (in_layers && new_e > e && (x != from.x || y != from.y)) {
                read.extrusions.push_back(from);
                read.extrusions.push_back({x, y});
                ++read.moves_by_type[type];
            }
            e = new_e;
        }
    }
    return read;
}

// A square of side size with its corner at (x, y), standing on z=0.
Buffer<MeshDefinition> Box(double x, double y, double size, double height) {
    return {BoxMesh(x, y, 0, x + size, y + size, height)};
}

// A 16 x 16 mm plate 6 mm up on a 3 mm leg centred at (x, y): the plate needs support.
Buffer<MeshDefinition> PlateOnLeg(double x, double y) {
    // The leg occupies z 0 to 6 and the plate z 6 to 7; the plate overhangs the leg by 6.5 mm on
    // each side.
    return {BoxMesh(x - 1.5, y - 1.5, 0, x + 1.5, y + 1.5, 6),
            BoxMesh(x - 8, y - 8, 6, x + 8, y + 8, 7)};
}

class PrintBedCuraTest : public ::testing::Test {
protected:
    // Copies the shipped profiles into the resources folder and resets the catalog, so it reloads
    // from them; every test starts from the same catalog state.
    void SetUp() override {
        if (ProcessRunner::FindProgram("CuraEngine").empty()) {
            GTEST_SKIP() << "CuraEngine is not installed (Debian package cura-engine)";
        }
        fs::copy(fs::path(KAVRO_TEST_SHIPPED_ORCA_DIR),
                 fs::path(std::getenv("KAVRO_RESOURCES")) / "orca_profiles",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        PrintProfileCatalog::ResetState();
        // The Cura machine definitions come from the test directory rather than the installed
        // program.
        CuraEngineOptions::definitions().set(String(KAVRO_TEST_CURA_DEFINITIONS_DIR));
    }
    void TearDown() override {
        // Undone in reverse order of SetUp.
        CuraEngineOptions::definitions().reset();
        PrintProfileCatalog::ResetState();
    }

    // Returns the first preset with that exact name. On a miss, it records a failure and returns a
    // default profile so the test can report further failures.
    static PrinterProfile ShippedPrinter(StringView name) {
        for (const PrinterPreset& preset : PrintProfileCatalog::LoadPrinterPresets()) {
            if (preset.name == name) {
                return PrinterProfile::FromPreset(preset);
            }
        }
        ADD_FAILURE() << "no shipped printer " << name.data();
        return {};
    }
    static FilamentProfile ShippedFilament(StringView name) {
        for (const FilamentPreset& preset : PrintProfileCatalog::LoadFilamentPresets()) {
            if (preset.name == name) {
                return FilamentProfile::FromPreset(preset);
            }
        }
        ADD_FAILURE() << "no shipped filament " << name.data();
        return {};
    }
};

TEST_F(PrintBedCuraTest, GCodeOnThePrintersOwnBed) {
    const fs::path dir = Kavro::Test::MakeTempDir("bed");
    // A printer whose origin is at neither the corner nor the centre of its bed.
    PrinterPreset off_corner_preset;
    ASSERT_TRUE(PrintProfileCatalog::ParseOrcaPrinterProfile(
        JSONNode::FromText(R"({"type": "machine", "name": "Off Corner", "printable_height": "100",
            "printable_area": ["-5x-10", "215x-10", "215x200", "-5x200"],
            "machine_start_gcode": "G28"})"),
        "Test", off_corner_preset));
    // A 220 x 210 mm area whose corner is at (-5, -10).
    const PrinterProfile off_corner = PrinterProfile::FromPreset(off_corner_preset);
    const PrinterProfile delta = ShippedPrinter("DeltaMaker 2");
    const PrinterProfile cubicon = ShippedPrinter("Cubicon xCeler-I");
    // Machine sizes are stored in metres; times 1000 gives millimetres.
    const double cw = cubicon.machine_width * 1000, cd = cubicon.machine_depth * 1000;

    struct Row {
        std::string what;
        PrinterProfile printer;
        std::function<void(PrintSettings&)> change;
        Buffer<MeshDefinition> meshes;
        // Empty: the slice succeeds and `check` reads its G-code. Otherwise the failure's message
        // holds it; a row whose `check` is given may also slice and pass that check.
        std::string failure;
        std::function<void(const GCodeRead&)> check;
    };
    // Returns a settings change that sets only the adhesion type.
    const auto adhesion = [](AdhesionType type) {
        return [type](PrintSettings& s) { s.print.adhesion_type = type; };
    };
    // Tree support without brim or skirt, so every extrusion outside the part belongs to support.
    const auto tree = [](PrintSettings& s) {
        s.print.support_enable = true;
        s.print.support_type = SupportType::e_tree;
        s.print.adhesion_type = AdhesionType::e_none;
    };
    // The Cubicon's bed runs from 0 to its width and depth in its own coordinates.
    const auto on_cubicon_bed = [cw, cd](const GCodeRead& g) {
        EXPECT_GE(g.low().x, 0);
        EXPECT_GE(g.low().y, 0);
        EXPECT_LE(g.high().x, cw);
        EXPECT_LE(g.high().y, cd);
    };

    std::vector<Row> rows;
    // Tree support under the same overhang in each quadrant of the bed.
    std::map<std::string, u32> support;
    // The default printer is used, so the rows differ only in where the overhang sits.
    for (const auto& [name, x, y] : {std::tuple{"tree support, front left", 20.0, 20.0},
                                     std::tuple{"tree support, back right", 200.0, 200.0},
                                     std::tuple{"tree support, back left", 20.0, 200.0},
                                     std::tuple{"tree support, front right", 200.0, 20.0}}) {
        // The name is copied into the lambda so that the lambda does not depend on the loop's
        // structured binding; support is captured by reference and is still alive when rows run.
        rows.push_back({name, PrinterProfile(), tree, PlateOnLeg(x, y), "",
                        [&support, what = std::string(name)](const GCodeRead& g) {
                            // A slice without any SUPPORT moves records 0, which then fails the
                            // checks after the loop.
                            support[what] = g.moves_by_type.count("SUPPORT")
                                                ? g.moves_by_type.at("SUPPORT")
                                                : 0;
                        }});
    }
    // A model 0.5 mm from each edge, with skirt and with brim.
    for (AdhesionType type : {AdhesionType::e_skirt, AdhesionType::e_brim}) {
        const std::string kind = type == AdhesionType::e_skirt ? "skirt" : "brim";
        // Boxes are 5 mm wide, so cw - 5.5 puts the far side 0.5 mm from the right edge; the same
        // holds for cd - 5.5 at the back.
        const struct {
            const char* side;
            double x, y;
        } edges[] = {{"left", 0.5, cd / 2},
                     {"right", cw - 5.5, cd / 2},
                     {"front", cw / 2, 0.5},
                     {"back", cw / 2, cd - 5.5}};
        for (const auto& edge : edges) {
            // The skirt or brim around these boxes may run off the bed. That slice must either
            // fail and name the edge, or stay on the bed.
            rows.push_back({kind + " 0.5 mm from the " + edge.side + " edge", cubicon,
                            adhesion(type), Box(edge.x, edge.y, 5, 1),
                            std::string("beyond its ") + edge.side + " edge", on_cubicon_bed});
        }
    }
    // The delta: centred on 0,0, every extrusion inside the hexagon, skirt included.
    rows.push_back({"delta", delta, adhesion(AdhesionType::e_skirt), Box(133, 115, 10, 2), "",
                    [](const GCodeRead& g) {
                        // An empty list would make low() and high() infinite, so it is refused
                        // first.
                        ASSERT_FALSE(g.extrusions.empty());
                        for (const Point& p : g.extrusions) {
                            ASSERT_TRUE(InsideDelta(p)) << p.x << ", " << p.y;
                        }
                        // A centred bed means the part, placed near the middle of the 276 x 240
                        // volume, lands around 0,0.
                        EXPECT_NEAR((g.low().x + g.high().x) / 2, 0, 0.5);
                        EXPECT_NEAR((g.low().y + g.high().y) / 2, 0, 0.5);
                        // The header's bounds must match what was actually extruded.
                        EXPECT_NEAR(g.header.at(";MINX:"), g.low().x, 0.01);
                        EXPECT_NEAR(g.header.at(";MAXY:"), g.high().y, 0.01);
                    }});
    // Saved as 300 x 300 since: the bed stays centred on 0,0, its hexagon stretched.
    PrinterProfile delta_300 = delta;
    // 0.3 m is 300 mm in both directions.
    delta_300.machine_width = delta_300.machine_depth = 0.3;
    rows.push_back({"delta resized to 300 x 300", delta_300, adhesion(AdhesionType::e_skirt),
                    Box(145, 145, 10, 2), "", [](const GCodeRead& g) {
                        ASSERT_FALSE(g.extrusions.empty());
                        for (const Point& p : g.extrusions) {
                            // The shipped hexagon is stretched from 276 x 240 to 300 x 300.
                            ASSERT_TRUE(InsideDelta(p, 300.0 / 276, 300.0 / 240))
                                << p.x << ", " << p.y;
                        }
                        EXPECT_NEAR((g.low().x + g.high().x) / 2, 0, 0.5);
                        EXPECT_NEAR((g.low().y + g.high().y) / 2, 0, 0.5);
                        EXPECT_NEAR(g.header.at(";MINX:"), g.low().x, 0.01);
                    }});
    // The box fits the 300 mm rectangle, but its corner region lies outside the stretched hexagon,
    // so with no check the slice must fail.
    rows.push_back({"delta resized, off the rectangle", delta_300, adhesion(AdhesionType::e_skirt),
                    Box(0.5, 145, 10, 2), "beyond its left edge", nullptr});
    // In the volume's corner, but off the round bed.
    rows.push_back({"delta, off the hexagon", delta, adhesion(AdhesionType::e_none),
                    Box(2, 2, 10, 2), "beyond its left edge", nullptr});
    // Box x 100 to 110 is shifted by the corner (-5, -10) to 95 to 105 and y 90 to 100; the
    // expected values are inset by 0.2 mm.
    rows.push_back({"origin off corner and centre", off_corner, adhesion(AdhesionType::e_none),
                    Box(100, 100, 10, 2), "", [](const GCodeRead& g) {
                        // The volume's corner is the area's corner (-5, -10).
                        EXPECT_NEAR(g.low().x, 95.2, 0.1);
                        EXPECT_NEAR(g.low().y, 90.2, 0.1);
                        EXPECT_NEAR(g.high().x, 104.8, 0.1);
                        EXPECT_NEAR(g.header.at(";MINX:"), g.low().x, 0.01);
                        EXPECT_NEAR(g.header.at(";MINY:"), g.low().y, 0.01);
                        EXPECT_EQ(g.first_motion, "G28");
                    }});
    // The default printer has no start G-code: it homes first all the same.
    rows.push_back({"empty start G-code", PrinterProfile(), nullptr, Box(100, 100, 10, 2), "",
                    [](const GCodeRead& g) {
                        // G28 must still be the first motion, even though the start G-code is
                        // empty.
                        EXPECT_EQ(g.first_motion, "G28");
                        // The bed must be heated at some point.
                        EXPECT_GT(g.hottest_bed, 0);
                    }});
    // The printer is unchanged; the filament's 0 bed temperature must stop any bed heating command
    // with a positive S.
    rows.push_back(
        {"filament whose plates are all 0", PrinterProfile(),
         [&](PrintSettings& s) { s.filaments[0] = ShippedFilament("DeltaMaker Generic PLA"); },
         Box(100, 100, 10, 2), "", [](const GCodeRead& g) { EXPECT_EQ(g.hottest_bed, 0); }});
    // A NaN temperature must still produce a print with extrusions.
    rows.push_back({"printer temperature NaN", PrinterProfile(),
                    [](PrintSettings& s) { s.printer.material_print_temperature = NAN; },
                    Box(100, 100, 10, 2), "",
                    [](const GCodeRead& g) { EXPECT_FALSE(g.extrusions.empty()); }});
    // The failure message must quote the placeholder that cannot be filled.
    rows.push_back({"placeholder that cannot be filled", PrinterProfile(),
                    [](PrintSettings& s) {
                        s.printer.machine_start_gcode =
                            "START_PRINT BED=[bed_temperature] CHAMBER=[chamber_temperature]";
                    },
                    Box(100, 100, 10, 2), "[chamber_temperature]", nullptr});

    // One backend serves all rows, so each row also checks that earlier slices leave nothing
    // behind.
    CuraEngineBackend backend;
    for (u32 i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        PrintSettings settings;
        settings.printer = row.printer;
        // Filaments are synced before the row's change, so a change that replaces filaments[0] is
        // not overwritten.
        settings.syncFilamentsToExtruderCount();
        if (row.change) {
            row.change(settings);
        }
        const fs::path gcode = dir / ("row" + std::to_string(i) + ".gcode");
        auto [log, sink] = LogCollector::Create();
        Buffer<ToolpathSegment> segments;
        // Each row writes its own file, so a refused slice can be checked for leaving no file.
        const bool ok = backend.slice(row.meshes, settings, File(gcode.c_str()), segments, log,
                                      nullptr, nullptr);
        // The last logged message is used both for diagnostics and for the failure text check.
        const std::string last =
            sink->messages().empty() ? "" : sink->messages().back().toStdString();
        if (row.failure.empty()) {
            ASSERT_TRUE(ok) << last;
        } else if (!ok) {
            // A refusal must log exactly one error, naming the expected cause, and write no
            // G-code.
            EXPECT_NE(last.find(row.failure), std::string::npos) << last;
            EXPECT_EQ(sink->messages(LogLevel::Error).size(), 1u);
            EXPECT_FALSE(fs::exists(gcode));
            continue;
        }
        // A row without a check must fail.
        ASSERT_TRUE(row.check) << "sliced, but expected: " << row.failure;
        // A sliced row's check runs on the file as reread here, not on the backend's segments.
        row.check(ReadBack(gcode));
    }
    // Normal support in the far quadrants as in the near one.
    const u32 near = support["tree support, front left"];
    EXPECT_GT(near, 100u);
    for (const auto& [what, count] : support) {
        EXPECT_GT(count, near / 2) << what;
    }
}

// The delta saved with another size keeps its hexagon, stretched: prints that fit the rectangle
// but leave the hexagon are refused, calibration prints too, and nothing is written.
TEST_F(PrintBedCuraTest, AResizedRoundBedKeepsItsOutline) {
    // Unlike the first test, this one goes through saving and loading, so the stretched outline
    // must survive the catalog.
    const fs::path dir = Kavro::Test::MakeTempDir("resized");
    // Saved as a user printer of 300 x 300 mm and read back, as the printer gallery does.
    PrinterProfile saved = ShippedPrinter("DeltaMaker 2");
    saved.setTitle("DeltaMaker 2 grown");
    saved.machine_width = saved.machine_depth = 0.3;
    // The save and load round trip is the path the gallery uses; the size must come back as 0.3.
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(saved));
    PrinterProfile delta_300;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter("DeltaMaker 2 grown", delta_300));
    ASSERT_EQ(delta_300.machine_width, 0.3);
    // A copy shrunk to 120 mm, used to give the calibration print too little room.
    PrinterProfile delta_120 = delta_300;
    delta_120.machine_width = delta_120.machine_depth = 0.12;
    CuraEngineBackend backend;
    // The printer and meshes are captured by value, so the returned runner outlives the call; the
    // backend is captured by reference.
    const auto slice = [&](const PrinterProfile& printer, Buffer<MeshDefinition> meshes) {
        return [&backend, printer, meshes](const File& gcode, LogPtr log) {
            PrintSettings settings;
            settings.printer = printer;
            settings.syncFilamentsToExtruderCount();
            settings.print.adhesion_type = AdhesionType::e_skirt;
            Buffer<ToolpathSegment> segments;
            return backend.slice(meshes, settings, gcode, segments, log, nullptr, nullptr);
        };
    };
    struct Row {
        std::string what;
        std::function<bool(const File&, LogPtr)> run;
    };
    // Cubes at 10 to 20 and 280 to 290 on both axes: together they fit the 300 mm square.
    Buffer<MeshDefinition> diagonal = Box(10, 10, 10, 2);
    diagonal.push_back(Box(280, 280, 10, 2)[0]);
    const Row rows[] = {
        // Their extrusions reach about 200 mm from the centre; the hexagon about 170 mm.
        {"two cubes 270 mm apart on the diagonal", slice(delta_300, diagonal)},
        {"one cube in a corner", slice(delta_300, Box(5, 5, 10, 2))},
        {"flow rate calibration, 16 blocks on the delta saved as 120 x 120",
         [&](const File& gcode, LogPtr log) {
             CalibrationParams params;
             params.mode = CalibrationMode::e_flow_rate;
             params.start = 0.85;
             params.end = 1.0;
             params.step = 0.01;
             params.printer = delta_120;
             Buffer<ToolpathSegment> segments;
             return backend.generateCalibration(params, gcode, segments, log, nullptr, nullptr);
         }},
    };
    // Each refusal must log the bed error and leave no file at the given path.
    for (u32 i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        const fs::path gcode = dir / ("row" + std::to_string(i) + ".gcode");
        auto [log, sink] = LogCollector::Create();
        EXPECT_FALSE(rows[i].run(File(gcode.c_str()), log));
        EXPECT_TRUE(sink->contains("The print leaves the bed", LogLevel::Error));
        EXPECT_FALSE(fs::exists(gcode));
    }
    // The saved user printer is removed so later tests see only the shipped ones.
    EXPECT_TRUE(PrintProfileCatalog::DeletePrinter("DeltaMaker 2 grown"));
}

// The headless export slices for the printer the user used last.
TEST_F(PrintBedCuraTest, HeadlessExportUsesTheRecentPrinter) {
    const fs::path dir = Kavro::Test::MakeTempDir("export");
    // A 10 mm cube is the model that the program exports.
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 10);
    const fs::path resources = std::getenv("KAVRO_RESOURCES");
    // The program reads the Cura definitions from its resources folder, so they are copied there.
    fs::create_directories(resources / "CuraEngine");
    for (const char* name : {"fdmprinter.def.json", "fdmextruder.def.json"}) {
        fs::copy_file(fs::path(KAVRO_TEST_CURA_DEFINITIONS_DIR) / name,
                      resources / "CuraEngine" / name, fs::copy_options::overwrite_existing);
    }
    // The recent printer setting is the only way this run learns which printer to use.
    std::ofstream(fs::path(std::getenv("KAVRO_USER_SETTINGS")) / "options.ini")
        << "3D Printing/Recent Printer Profile=DeltaMaker 2\n";
    const fs::path gcode = dir / "cube.gcode";
    // Only the listed modules are loaded into the run.
    const QString modules = Kavro::Test::Path(
        Kavro::Test::ModulesFolder({"KavroOrlix.so", "Beadline.so", "BeadlineInterface.so",
                                    "SolidMerge.so", "CuraEngineAdapter.so"}));
    const Kavro::Test::ProgramRun run =
        Kavro::Test::RunProgram(QStringLiteral(KAVRO_TEST_BINARY_DIR "/bin/kavro-orlix"),
                                {Kavro::Test::Path(dir / "cube.stl"), "--export",
                                 Kavro::Test::Path(gcode), "--modules", modules});
    // The program's stderr is shown if the export fails.
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const GCodeRead g = ReadBack(gcode);
    ASSERT_FALSE(g.extrusions.empty());
    // The delta's start G-code, and the cube centred on its bed's 0,0.
    std::stringstream text;
    text << std::ifstream(gcode).rdbuf();
    // The full line, with its newlines, must appear exactly, so a longer Z value would not match.
    EXPECT_NE(text.str().find("\nG1 Z-40 F4000\n"), std::string::npos);
    EXPECT_NEAR((g.low().x + g.high().x) / 2, 0, 0.5);
    EXPECT_NEAR((g.low().y + g.high().y) / 2, 0, 0.5);
    // Every extruded point must lie inside the shipped hexagon.
    for (const Point& p : g.extrusions) {
        ASSERT_TRUE(InsideDelta(p)) << p.x << ", " << p.y;
    }
}

}  // namespace
