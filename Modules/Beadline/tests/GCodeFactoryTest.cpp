/*
 * Tests the G-code factory's reading of files into a scene of per-layer point models and its
 * writing of sliced G-code through a registered slicer backend. Every read goes through ReadPath,
 * which builds FactoryParameters around a fresh lookup and log collector and calls either the
 * default factory or ReadGCodeScene with a move cap, window size or apply-ahead choice. It then
 * flattens each imported layer model into ReadBack points. Several tests compare two reads with
 * ExpectSameRead, so that windowed, ahead-applied and one-pass reads must give exactly the scene
 * and messages of a reference read. The writing tests clear the shared slicer registry and reset
 * FakeSlicer first, and clear the registry again at the end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/GCodeFactory.h"
#include "Beadline/SlicerBackendFactory.h"
#include "GCodeSceneReader.h"
#include "PrintSceneFixtures.h"
#include "TestSupport/FakeSlicer.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using Kavro::Test::FakeSlicer;
namespace fs = std::filesystem;

namespace {

// One vertex of a read layer, narrowed to float; extruding is true when the vertex colour's blue
// channel is 255.
struct Point {
    float x, y, z;
    bool extruding;
};

// Everything a test checks after a read, copied out because the lookup the read filled dies with
// ReadPath; sink keeps the log messages queryable afterwards.
struct ReadBack {
    bool ok = false;
    u32 roots = 0;
    std::vector<String> layer_names;
    std::vector<std::vector<Point>> layers;
    Matrix4d transform;
    std::shared_ptr<LogCollector> sink;
};

// Binary mode keeps CR bytes, zero bytes and a missing final line end exactly as the test wrote
// them.
fs::path WriteFile(const std::string& bytes) {
    const fs::path path = Kavro::Test::MakeTempDir("gcode") / "part.gcode";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Reads through the factory, or with a move cap or window size of the test's.
ReadBack ReadPath(const fs::path& path, bool cancelled = false, u64 max_points = 0,
                  u64 window_size = 0, const LogPtr& cancel = LogPtr(), bool apply_ahead = true) {
    // ok stays false and roots 0 unless the read fills them, which is what the failure tests
    // expect.
    ReadBack out;
    DesignObjectLookup lookup;
    FactoryParameters parameters;
    parameters.setFile(File(path.c_str()));
    parameters.lookup = &lookup;
    LogPtr log;
    // The log handle goes to the read, and the collector half is kept in out so messages can be
    // checked after the lookup is gone.
    std::tie(log, out.sink) = LogCollector::Create();
    parameters.log = log;
    parameters.cancel = cancel;
    // Cancelling before the read starts means the reader should see the request at its first
    // check.
    if (cancelled) {
        log.requestCancel();
    }
    // With a window but no cap, the cap is 2^40 moves (1099511627776), far above any file here, so
    // only the window and apply_ahead choices differ from a plain read.
    if (window_size > 0) {
        out.ok = ReadGCodeScene(parameters, max_points ? max_points : u64(1) << 40, window_size,
                                apply_ahead);
    } else {
        // A cap alone uses the two-argument ReadGCodeScene; with neither a cap nor a window, the
        // factory's own readFile is used.
        out.ok = max_points ? ReadGCodeScene(parameters, max_points)
                            : GCodeFactory::DefaultFactory()->readFile(parameters);
    }
    // Counted after the read: failing reads are expected to leave 0 root objects.
    out.roots = lookup.getRootObjects(true).size();
    // The read fills parameters.models with the imported scene ids; each scene's children are its
    // layers in order, and with several scenes transform ends as the last one's.
    for (const Model& scene : lookup.getModelsByID(parameters.models)) {
        out.transform = scene.getTransform();
        for (const Model& layer : scene.children()) {
            out.layer_names.push_back(layer.name().text());
            std::vector<Point> points;
            // Dereferenced without a check: every layer child is expected to carry geometry.
            const Geometry& g = *layer.getGeometry();
            for (u32 i = 0; i < g.vertexCount(); ++i) {
                const Vector3d p = g.position(i);
                // Positions are narrowed to float so the tests can compare exactly against
                // literals such as 0.2f.
                points.push_back({float(p[0]), float(p[1]), float(p[2]), g.color(i).b == 255});
            }
            out.layers.push_back(points);
        }
    }
    return out;
}

// One file per call, read through the default factory.
ReadBack Read(const std::string& text) {
    return ReadPath(WriteFile(text));
}

// Same outcome, layers, points, colours and warnings.
void ExpectSameRead(const ReadBack& a, const ReadBack& b, const std::string& what) {
    // The sizes are asserted before the loops, so indexing never goes past the shorter list, and
    // the first mismatch stops the comparison.
    ASSERT_EQ(a.ok, b.ok) << what;
    ASSERT_EQ(a.layer_names, b.layer_names) << what;
    ASSERT_EQ(a.layers.size(), b.layers.size()) << what;
    for (size_t l = 0; l < a.layers.size(); ++l) {
        ASSERT_EQ(a.layers[l].size(), b.layers[l].size()) << what << " layer " << l;
        for (size_t i = 0; i < a.layers[l].size(); ++i) {
            const Point& p = a.layers[l][i];
            const Point& q = b.layers[l][i];
            // Exact equality: the two read paths must yield identical coordinates, not merely
            // close ones.
            ASSERT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.extruding == q.extruding)
                << what << " layer " << l << " point " << i;
        }
    }
    // Messages at level 50 are the warnings these tests check and level 150 the errors, so the
    // warning text and its line number must match as well.
    ASSERT_EQ(a.sink->messages(50), b.sink->messages(50)) << what;
    ASSERT_EQ(a.sink->messages(150), b.sink->messages(150)) << what;
}

}  // namespace

TEST(GCodeFactoryTest, FormatsAndId) {
    // DefaultFactory must hand out the same instance on every call.
    GCodeFactory* factory = GCodeFactory::DefaultFactory();
    EXPECT_EQ(factory, GCodeFactory::DefaultFactory());
    EXPECT_EQ(factory->factoryID(), "GCode Factory");
    Buffer<FileFormat> read, write;
    factory->getSupportedFormats(read, true);
    factory->getSupportedFormats(write, false);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name.text(), "G-Code File");
    EXPECT_EQ(read[1].extension, ".gco");
    ASSERT_EQ(write.size(), 1u);
    EXPECT_EQ(write[0].name.text(), "G-Code File (Sliced)");
    EXPECT_TRUE(write[0].writable);
}

TEST(GCodeFactoryTest, ReadsMovesIntoLayers) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<float>> layers;  // x, y, z, extruding per point
    };
    // Expected layers hold x, y, z and extruding for each point. For example, "retraction is
    // travel" goes E5 then E4 then E4: only the first move adds filament, so the later two are
    // travel. "G28 homes" puts the next move back at 0,0. "vase mode" keeps rising Z while
    // extruding in one layer, and under M83 E1e300 reads as E1, a positive step.
    const Case cases[] = {
        {"lower case and comments",
         "; a comment\n\ng1 x10 y5 ; move\nG1 X20 E1\n",
         {{10, 5, 0, 0, 20, 5, 0, 1}}},
        {"relative positioning", "G91\nG1 X5\nG1 X5 E1\n", {{5, 0, 0, 0, 10, 0, 0, 1}}},
        {"relative extrusion", "M83\nG1 X1 E1\nG1 X2 E1\n", {{1, 0, 0, 1, 2, 0, 0, 1}}},
        {"retraction is travel",
         "G1 X1 E5\nG1 X2 E4\nG1 X3 E4\n",
         {{1, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0, 0}}},
        {"no blank after the code", "G1X10Y5\nG1X20E1\n", {{10, 5, 0, 0, 20, 5, 0, 1}}},
        {"line numbers and checksums",
         "N12 G1 X3 Y4 *71\nN13 G1 X5 E2*80\n",
         {{3, 4, 0, 0, 5, 4, 0, 1}}},
        {"arcs move to their end",
         "G1 X1 Y1\nG2 X9 Y1 I4 J0 E1\nG1 X9 Y5\n",
         {{1, 1, 0, 0, 9, 1, 0, 1, 9, 5, 0, 0}}},
        {"G92 resets without a point",
         "G1 X1 E5\nG92 E0\nG92\nG1 X2 E1\n",
         {{1, 0, 0, 1, 2, 0, 0, 1}}},
        {"G28 homes", "G1 X5 Y5\nG28\nG1 E1\n", {{5, 5, 0, 0, 0, 0, 0, 1}}},
        {"vase mode stays one layer",
         "G1 X0 Y0 Z0.2\nG1 X5 Z0.3 E1\nG1 X5 Y5 Z0.4 E2\n",
         {{0, 0, 0.2f, 0, 5, 0, 0.3f, 1, 5, 5, 0.4f, 1}}},
        {"relative extrusion by its sign (1e300 reads as E1)",
         "M83\nG1 X1 E2\nG1 X2 E1e300\nG1 X3 E0.5\n",
         {{1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1}}},
        {"CRLF, lone CR and BOM",
         "\xEF\xBB\xBFG1 X1\r\nG1 X2 E1\rG1 X3 E2\r\n",
         {{1, 0, 0, 0, 2, 0, 0, 1, 3, 0, 0, 1}}},
        {"unknown commands and odd bytes",
         "T0\nM104 S200\nG1 X1 ; caf\xe9 \xff\nG4 P10\nG1 X2 E1\n",
         {{1, 0, 0, 0, 2, 0, 0, 1}}},
    };
    // Each case gets its own file and read, so no mode or position carries over between cases.
    for (const Case& c : cases) {
        const ReadBack r = Read(c.text);
        ASSERT_TRUE(r.ok) << c.name;
        ASSERT_EQ(r.layers.size(), c.layers.size()) << c.name;
        for (size_t l = 0; l < c.layers.size(); ++l) {
            // Four floats per expected point, so the point count times four must match before
            // indexing.
            ASSERT_EQ(r.layers[l].size() * 4, c.layers[l].size()) << c.name;
            for (size_t i = 0; i < r.layers[l].size(); ++i) {
                const Point& p = r.layers[l][i];
                const float* e = &c.layers[l][i * 4];
                EXPECT_EQ(p.x, e[0]) << c.name << " point " << i;
                EXPECT_EQ(p.y, e[1]) << c.name << " point " << i;
                EXPECT_EQ(p.z, e[2]) << c.name << " point " << i;
                EXPECT_EQ(p.extruding, e[3] != 0) << c.name << " point " << i;
            }
        }
    }
}

TEST(GCodeFactoryTest, LayersSceneAndMessages) {
    // A Z-hop starts two layers; layer numbers count every flush.
    const ReadBack hop =
        Read("G1 X1 Y1 E1\nG1 X2 E2\nG0 Z0.6\nG0 X5\nG0 Z0.2\nG1 X6 E3\nG1 X7 E4\n");
    ASSERT_TRUE(hop.ok);
    EXPECT_EQ(hop.layer_names, (std::vector<String>{"Layer 0", "Layer 1", "Layer 2"}));
    // Level 10 holds the informational messages.
    EXPECT_TRUE(hop.sink->contains("3 layers imported", 10));
    EXPECT_TRUE(hop.sink->contains("G-Code import complete", 10));
    // Coordinates stay in millimetres inside the layers; the scene transform scales them by 0.001
    // into metres.
    EXPECT_EQ(hop.transform, Matrix4d::Scale(0.001)) << "millimetres in the scene's metres";

    // A file with no moves still succeeds and adds one root object, but no layer models; the info
    // message counts 1 layer while the warning says no moves were found.
    const ReadBack none = Read("; only comments\nM107\n");
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.roots, 1u);
    EXPECT_TRUE(none.layers.empty());
    EXPECT_TRUE(none.sink->contains("1 layers imported", 10));
    EXPECT_TRUE(none.sink->contains("No moves found in G-Code file", 50));

    // An empty file is not an error; only ok and the absence of layers are checked.
    const ReadBack empty = Read("");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.layers.empty());
}

TEST(GCodeFactoryTest, BadInputIsRefusedOrSkipped) {
    // Absurd numbers are left out, with one warning naming the count and the first line.
    const ReadBack absurd = Read("G1 X1 E1\nG1 X10000000 Y2 E2\nG1 X3 E1000000000000\nG1 X" +
                                 std::string(80, '9') + "\n");
    ASSERT_TRUE(absurd.ok);
    ASSERT_EQ(absurd.layers.size(), 1u);
    EXPECT_EQ(absurd.layers[0][1].x, 1.0f);
    EXPECT_EQ(absurd.layers[0][1].y, 2.0f);
    EXPECT_EQ(absurd.layers[0][2].x, 3.0f);
    EXPECT_FALSE(absurd.layers[0][2].extruding);
    const std::vector<String> warnings = absurd.sink->messages(50);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].toStdString().find("Ignored 3 G-Code values"), std::string::npos)
        << warnings[0].c_str();
    EXPECT_NE(warnings[0].toStdString().find("line 2"), std::string::npos) << warnings[0].c_str();

    // A zero byte makes the whole file unreadable: the read fails with the same error as a missing
    // file and adds nothing.
    std::string binary = "G1 X1\n";
    binary.push_back('\0');
    const ReadBack junk = Read(binary + "G1 X2\n");
    EXPECT_FALSE(junk.ok);
    EXPECT_EQ(junk.roots, 0u);
    EXPECT_TRUE(junk.sink->contains("Failed to open G-Code file", 150));

    const ReadBack missing = ReadPath(Kavro::Test::MakeTempDir("gcode") / "missing.gcode");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.sink->contains("Failed to open G-Code file", 150));

    // 20000 extruding moves, shared by the cancelled and the capped read below.
    std::string many;
    for (int i = 0; i < 20'000; ++i) {
        many += "G1 X" + std::to_string(i % 100) + " E" + std::to_string(i) + "\n";
    }
    const fs::path path = WriteFile(many);
    const ReadBack cancelled = ReadPath(path, true);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.roots, 0u);
    EXPECT_TRUE(cancelled.sink->messages(50).empty()) << "a cancelled read says nothing";

    // A cap of 1000 moves, below the file's 20000, fails the whole read rather than keeping a
    // partial scene.
    const ReadBack capped = ReadPath(path, false, 1000);
    EXPECT_FALSE(capped.ok);
    EXPECT_EQ(capped.roots, 0u);
    EXPECT_TRUE(capped.sink->contains("too many moves", 150));
}

TEST(GCodeFactoryTest, LargeFilesReadInChunksKeepTheOrder) {
    // Over 12 MiB, so several chunks are parsed side by side; relative moves and a switch of
    // modes cross the chunk borders, and the bad value on the last line is found there.
    std::string text = "G91\nM83\n";
    // Relative steps alternate 0.002 and 0.001, averaging 0.0015, so after 700000 moves X is about
    // 1050. At roughly 26 to 35 bytes a line the text is over 20 MB.
    const int moves = 700'000;
    for (int i = 0; i < moves; ++i) {
        text += i % 2 ? "G1 X0.001 E0.01 ; padding padding\n" : "G1 X0.002 E0.01 ; padding\n";
    }
    text += "G90\nG1 X5000000\n";
    const ReadBack r = Read(text);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.layers.size(), 1u);
    ASSERT_EQ(r.layers[0].size(), size_t(moves) + 1);
    // Index moves - 1 is the last relative move, before G90.
    EXPECT_NEAR(r.layers[0][moves - 1].x, 0.0015 * moves, 1e-3);
    EXPECT_TRUE(r.layers[0][moves - 1].extruding);
    EXPECT_TRUE(r.sink->contains("Ignored 1 G-Code values", 50));
    EXPECT_TRUE(r.sink->contains("line " + std::to_string(moves + 4), 50));
}

// The peak resident memory of this process in bytes (reset first when the system allows it),
// or 0 when unknown.
u64 PeakResidentBytes() {
    // VmHWM is given in kB; for "VmHWM:   2048 kB", stoull skips the blanks, stops at the unit and
    // 2048 << 10 gives 2097152 bytes. Without the file or the line the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) << 10;
        }
    }
    return 0;
}

TEST(GCodeFactoryTest, OneLineOfTwoGigabytesIsScannedInPlace) {
    // A sparse file: a few real lines, then one line of 2 GiB (zeros after the first 64 KiB).
    const fs::path path = Kavro::Test::MakeTempDir("gcode") / "huge.gcode";
    // The head is padded to exactly 64 KiB, and the third line "G1 X3 " has no line end, so
    // everything after it up to the end of the file is one line.
    std::string head = "G1 X1 E1\nG1 X2 E2\nG1 X3 ";
    head += std::string((64 << 10) - head.size(), ' ');
    std::ofstream(path, std::ios::binary) << head;
    // 2 GiB plus 4096 bytes, that is 2147487744; resize_file extends with zeros.
    const u64 size = (u64(2) << 30) + 4096;
    fs::resize_file(path, size);
    // Reset the peak (where the kernel lets us) so it measures this read alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const u64 before = PeakResidentBytes();
    const ReadBack r = ReadPath(path);
    const u64 after = PeakResidentBytes();
    // Removed before the asserts, because a failing ASSERT returns early and would leave the large
    // file behind.
    fs::remove(path);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.layers.size(), 1u);
    ASSERT_EQ(r.layers[0].size(), 3u);
    EXPECT_EQ(r.layers[0][2].x, 3.0f);
    // The memory is bounded by the read window, not by the line or the file.
    EXPECT_LT(after - before, size / 16) << "peak grew from " << before << " to " << after;
}

// Small windows cut lines everywhere (CRLF and lone CR ends, checksums, long comments, long
// lines whose words lie far apart): the scene and the warning's line number are those of one
// window over the whole file.
TEST(GCodeFactoryTest, WindowedReadsMatchAReadOfTheWholeFile) {
    // M83 is the only mode line, so every E value after it is a relative step.
    std::string text = "\xEF\xBB\xBFM83\n";
    for (int block = 0; block < 12; ++block) {
        // std::to_string of a double gives six decimals, for example "0.200000" for the first
        // block.
        const std::string z = std::to_string(0.2 * (block + 1));
        // Each block starts with a Z change ending in CRLF and a numbered, checksummed move ending
        // in a lone CR.
        text += "G0 Z" + z + "\r\nN" + std::to_string(block) + " G1 X1 Y2 E0.5*12\r";
        for (int i = 0; i < 2000; ++i) {
            text += "G1 X" + std::to_string(i % 50) + " Y" + std::to_string(i % 7) + " E0.1";
            text += i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : " ; comment\r\n";
        }
        // A comment line over 70000 characters, longer than the 64 KiB window.
        text += ";" + std::string(70'000 + block, 'c') + "\n";
        // The words X3 and Y4 sit more than 90000 blanks apart, so a window edge can fall between
        // them.
        text += "G1 X3" + std::string(90'000 + 37 * block, ' ') + "Y4 X9 Z" + z + " E1\n";
        // A lower-case line whose 100-digit x value is too long to read, ending in a lone CR.
        text += "g1 x" + std::string(100, '5') + " y6 e" + std::to_string(block) + "\r";
    }
    // The last line has no line end and must still be read.
    text += "G1 X1e9\nG1 X7 Y7 E1";  // no line end
    const fs::path path = WriteFile(text);
    const ReadBack whole = ReadPath(path);
    ASSERT_TRUE(whole.ok);
    // One layer per block, each at its own Z.
    ASSERT_EQ(whole.layers.size(), 12u);
    ASSERT_EQ(whole.sink->messages(50).size(), 1u);
    // Windows of 65536 and 102407 bytes; the odd size moves every cut to a different place from
    // the first.
    for (const u64 window : {u64(64) << 10, (u64(100) << 10) + 7}) {
        ExpectSameRead(ReadPath(path, false, 0, window), whole, std::to_string(window));
    }
}

// Plain move lines take a one-pass path; a leading blank sends the same line through the
// general reader. Random lines of plain and odd words must read alike either way: the same
// layers, points, colours and warning with its line number.
TEST(GCodeFactoryTest, PlainLinesReadAsTheGeneralReaderReadsThem) {
    // Beside moves this includes mode switches, resets, a non-move M code, the G1.0 and G01
    // spellings, a line-number prefix and lower case.
    const std::vector<std::string> commands = {"G0",  "G1",  "G2",   "G92", "G28",  "G90",   "G91",
                                               "M82", "M83", "G1.0", "G01", "M104", "N5 G1", "g1"};
    // Values that are malformed, empty, overlong or absurd sit beside ordinary ones, so warnings
    // and their line numbers are compared too.
    const std::vector<std::string> numbers = {"10",
                                              "-2.5",
                                              "+3",
                                              ".5",
                                              "5.",
                                              "0.2",
                                              "1.2.3",
                                              "",
                                              "-",
                                              "99999999999999999999",
                                              "0.00000000000000000000001",
                                              "1e5",
                                              "2000000",
                                              "-0.2",
                                              "0.4",
                                              "1000000000.5"};
    const std::vector<std::string> blanks = {" ", " ", " ", "  ", "", "\t"};
    const std::vector<std::string> ends = {"\n", "\n", "\n", "\r\n", "\r", " \n", ";c\n", "*12\n"};
    // E and Z appear twice to be picked more often; G and F also appear as word letters.
    const std::string letters = "XYZEEZFXG";
    // A fixed seed makes every run produce the same files, so a failure repeats.
    std::mt19937 rng(7);
    const auto pick = [&rng](const auto& list) { return list[rng() % list.size()]; };
    for (int run = 0; run < 150; ++run) {
        std::string plain;
        std::string general;
        for (int line = 0; line < 60; ++line) {
            std::string text = pick(commands);
            // Between zero and four words are added to each line.
            for (u32 words = rng() % 5; words > 0; --words) {
                text += pick(blanks) + letters[rng() % letters.size()] + pick(numbers);
            }
            text += pick(ends);
            plain += text;
            // Only the leading blank differs between the two texts, so any difference comes from
            // the reader chosen.
            general += " " + text;
        }
        // The plain text is the failure message, so a mismatch prints the whole input.
        ExpectSameRead(Read(plain), Read(general), plain);
    }
}

// Workers apply the moves of their chunks ahead from a guessed state; the applying thread fills
// in what depended on the state before or applies the chunk again. Files that change modes,
// positions and layers near every window edge must read as when every move is applied in order.
TEST(GCodeFactoryTest, MovesAppliedAheadMatchMovesAppliedInOrder) {
    // The lines mix moves, layer changes, retractions, mode switches, resets, homing, absurd
    // values and a comment, so the state a worker guesses is often wrong.
    const std::vector<std::string> lines = {"G1 X10 Y10 E1",
                                            "G1 X12 E2",
                                            "G1 Y3 E1.5",
                                            "G0 Z0.2",
                                            "G0 Z0.4",
                                            "G1 Z0.6 E3",
                                            "G1 X1",
                                            "G1 E4",
                                            "G1 E0.5",
                                            "G1 Z0.2",
                                            "M82",
                                            "M83",
                                            "G90",
                                            "G91",
                                            "G92 E0",
                                            "G92 X5 Z1",
                                            "G28",
                                            "G1 X0.5 Y-1 E0.1",
                                            "G1 Z0.2 E-1",
                                            "G1 X2000000",
                                            "G1 E2000000000",
                                            "G1 X999999 E999999999",
                                            ";c",
                                            "G1 Z0.4"};
    std::mt19937 rng(11);
    for (int run = 0; run < 12; ++run) {
        std::string text;
        // At least 400 KiB, so a 64 KiB window cuts each file several times.
        while (text.size() < (u64(400) << 10)) {
            text += lines[rng() % lines.size()];
            // One line in four gets a comment of up to 199 characters, shifting where window edges
            // fall.
            text +=
                rng() % 4 == 0 ? std::string(" ; ") + std::string(rng() % 200, 'c') + "\n" : "\n";
        }
        const fs::path path = WriteFile(text);
        // The reference read: the same 64 KiB windows but with apply_ahead false, so moves are
        // applied in order.
        const ReadBack in_order = ReadPath(path, false, 0, u64(64) << 10, LogPtr(), false);
        ASSERT_TRUE(in_order.ok);
        // Over ten layers, so layer changes are sure to cross window edges.
        ASSERT_GT(in_order.layers.size(), 10u);
        // Windows of 65536, 71683 and 1 MiB bytes; the last one is larger than any of these files.
        for (const u64 window : {u64(64) << 10, (u64(70) << 10) + 3, u64(1) << 20}) {
            const std::string what =
                "run " + std::to_string(run) + " window " + std::to_string(window);
            ExpectSameRead(ReadPath(path, false, 0, window), in_order, what);
        }
        // Capped reads fail alike.
        ExpectSameRead(ReadPath(path, false, 1000, u64(64) << 10),
                       ReadPath(path, false, 1000, u64(64) << 10, LogPtr(), false), "capped");
    }
    // Windows of relative E steps only: the E they add up to decides the last move's colour.
    std::string text = "G0 Z0.2\nM83\n";
    for (int i = 0; i < 20'000; ++i) {
        text += "G1 X" + std::to_string(i % 90) + " E0.5\n";
    }
    text += "M82\nG1 X5 E9999.75\nG1 X6 E10000.5\n";
    const fs::path path = WriteFile(text);
    const ReadBack in_order = ReadPath(path, false, 0, u64(64) << 10, LogPtr(), false);
    ASSERT_EQ(in_order.layers.size(), 1u);
    ASSERT_FALSE(in_order.layers[0][20'001].extruding);
    ASSERT_TRUE(in_order.layers[0][20'002].extruding);
    ExpectSameRead(ReadPath(path, false, 0, u64(64) << 10), in_order, "relative E");
}

// Another program shortens the file while it is read: the read fails with the reason and adds
// no scene.
TEST(GCodeFactoryTest, FileShortenedWhileReadFails) {
    // About 14 bytes a line makes roughly 270 KB, several 64 KiB windows, so the file is cut to
    // 100000 bytes while part of it is still unread.
    std::string text;
    for (int i = 0; i < 20'000; ++i) {
        text += "G1 X" + std::to_string(i % 100) + " E" + std::to_string(i) + "\n";
    }
    const fs::path path = WriteFile(text);
    // Asked between windows: shortens the file the first time.
    class Shortening : public InfoPipe {
    public:
        explicit Shortening(fs::path path) : m_path(std::move(path)) {}
        void addMessage(u32, const LogMessage&) override {}
        bool isCancelled(u32) const override {
            // call_once makes the cut happen only once even when several threads ask; m_once is
            // mutable because isCancelled is const.
            std::call_once(m_once, [this] { fs::resize_file(m_path, 100'000); });
            return false;
        }

    private:
        fs::path m_path;
        mutable std::once_flag m_once;
    };
    // Given as cancel, not as log, so the failure message still reaches the sink.
    const ReadBack r =
        ReadPath(path, false, 0, u64(64) << 10, LogPtr(std::make_shared<Shortening>(path)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.roots, 0u);
    EXPECT_TRUE(
        r.sink->contains("Failed to open G-Code file: the file changed while it was read", 150));
}

TEST(GCodeFactoryTest, WritingSlicesTheChosenModels) {
    // The slicer registry and FakeSlicer's record are shared by every test, so they start empty
    // here.
    SlicerBackendFactory::clear();
    FakeSlicer::Reset();
    DesignObjectLookup lookup;
    const fs::path out = Kavro::Test::MakeTempDir("write") / "print.gcode";
    // Each call gets a fresh sink through the reference, so contains() checks only that call's
    // messages.
    auto write = [&](const Buffer<UUID>& ids, std::shared_ptr<LogCollector>& sink) {
        FactoryParameters parameters;
        parameters.setFile(File(out.c_str()));
        parameters.lookup = &lookup;
        parameters.models = ids;
        LogPtr log;
        std::tie(log, sink) = LogCollector::Create();
        parameters.log = log;
        return GCodeFactory::DefaultFactory()->writeFile(parameters);
    };
    std::shared_ptr<LogCollector> sink;
    EXPECT_FALSE(write({}, sink));
    EXPECT_TRUE(sink->contains("No models to slice", 150));

    // A mirrored box far from the origin, in metres.
    Model box = Kavro::Test::AddBox(lookup, Vector3d(1, 2, 3), Vector3d(1.02, 2.03, 3.01));
    // Mirrored in X, which turns its triangles inside out unless the writer corrects for it.
    box.setTransform(Matrix4d::Scale(Vector3d(-1, 1, 1)));
    EXPECT_FALSE(write({box.id()}, sink));
    EXPECT_TRUE(sink->contains("No slicer backend is registered", 150));

    SlicerBackendFactory::registerBackend(new FakeSlicer);
    Model lines = Model::CreateRoot("mesh");
    // Geometry with two vertices and no triangles, which must be refused once a backend exists.
    lines.createChildGeometry()->setupVertexTable(2);
    {
        // The write lock is held only while the model is added and is released before the write,
        // which takes its own locks.
        WLock lock = lookup.writeLock();
        lookup.addModel(lines);
    }
    EXPECT_FALSE(write({lines.id()}, sink));
    EXPECT_TRUE(sink->contains("No triangle geometry found in selection", 150));

    Model preview_model = Kavro::Test::AddPreviewModel(lookup);
    BeadlinePreview preview(preview_model);
    PrintSettings settings = preview.engineSettings();
    // 0.3 is in metres, so the bed is 300 mm wide and the box is expected to be centred at x 150
    // mm.
    settings.printer.machine_width = 0.3;
    settings.print.title = "from the preview";
    preview.setEngineSettings(settings);
    // The preview model is selected with the box, yet only one mesh reaches the slicer.
    ASSERT_TRUE(write({box.id(), preview_model.id()}, sink)) << sink->messages().back().c_str();
    EXPECT_TRUE(sink->contains("Slicing with fake-slicer", 10));
    const FakeSlicer::Job job = FakeSlicer::LastJob();
    EXPECT_EQ(job.meshes, 1u) << "the preview's own parts are not sliced";
    EXPECT_EQ(job.print_title, "from the preview");
    // The box is expected on the bed at z 0 and 20 mm wide, from 1.00 to 1.02 m.
    EXPECT_NEAR(job.bounds.min[2], 0.0, 1e-9);
    EXPECT_NEAR(job.bounds.max[0] - job.bounds.min[0], 20.0, 1e-4);
    EXPECT_NEAR(job.bounds.center()[0], 150.0, 1e-4);
    EXPECT_NEAR(job.bounds.center()[1], 110.0, 1e-4);
    EXPECT_GT(job.signed_volume, 0) << "mirrored triangles still face outward";
    EXPECT_TRUE(fs::exists(out));

    // A failing backend leaves the file as it was and no temporary file.
    settings.print.title = "fail";
    preview.setEngineSettings(settings);
    const auto size = fs::file_size(out);
    EXPECT_FALSE(write({box.id()}, sink));
    EXPECT_EQ(fs::file_size(out), size);
    // Only print.gcode is in the folder: no temporary file survives the failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()),
              1);
    settings.print.title = "throw";
    preview.setEngineSettings(settings);
    EXPECT_FALSE(write({box.id()}, sink));
    EXPECT_TRUE(sink->contains("Slicing failed", 150));
    SlicerBackendFactory::clear();
}

// As a user without root rights: a write-protected G-code is refused with the system's reason,
// a link keeps pointing at the G-code it names, a private file stays private, and a missing
// folder is named; never a temporary file.
TEST(GCodeFactoryTest, WritingReplacesAsEveryOtherFileWriteDoes) {
    SlicerBackendFactory::clear();
    FakeSlicer::Reset();
    SlicerBackendFactory::registerBackend(new FakeSlicer);
    DesignObjectLookup lookup;
    const Model box = Kavro::Test::AddBox(lookup, Vector3d(0, 0, 0), Vector3d(0.02, 0.02, 0.01));
    // Every file below is made in this folder, whose entries are counted at the end.
    const fs::path dir = Kavro::Test::MakeSharedTempDir("gcodewrite");
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const Kavro::Test::AsOtherUser other;
    std::ofstream(dir / "ro.gcode") << "; by hand\n";
    // Read-only for everyone, so the write must fail with the EACCES text after the path.
    fs::permissions(dir / "ro.gcode",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(dir / "real.gcode") << "; linked\n";
    // A relative link; the write must go to real.gcode and keep link.gcode a link.
    fs::create_symlink("real.gcode", dir / "link.gcode");
    std::ofstream(dir / "private.gcode") << "; mine\n";
    // Mode 0600, which the write must keep.
    fs::permissions(dir / "private.gcode", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* file;
        bool written;
        std::string message;
    };
    const Case cases[] = {
        {"ro.gcode", false, (dir / "ro.gcode").string() + ": " + std::strerror(EACCES)},
        {"link.gcode", true, ""},
        {"private.gcode", true, ""},
        {"nf/out.gcode", false, "the folder " + (dir / "nf").string() + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FactoryParameters parameters;
        // Each case writes the same box to its own path with a fresh log.
        parameters.setFile(File(String((dir / c.file).string())));
        parameters.lookup = &lookup;
        parameters.models = {box.id()};
        auto [log, sink] = LogCollector::Create();
        parameters.log = log;
        EXPECT_EQ(GCodeFactory::DefaultFactory()->writeFile(parameters), c.written);
        if (!c.message.empty()) {
            EXPECT_TRUE(sink->contains(String(c.message), LogLevel::Error))
                << (sink->messages().empty() ? "" : sink->messages().back().c_str());
        }
        // No message of any case may name a temporary file.
        for (const String& message : sink->messages()) {
            EXPECT_FALSE(message.hasSubString(".tmp-") || message.hasSubString(".part"))
                << message.c_str();
        }
    }
    EXPECT_EQ(read(dir / "ro.gcode"), "; by hand\n");
    EXPECT_TRUE(fs::is_symlink(dir / "link.gcode"));
    for (const char* written : {"real.gcode", "private.gcode"}) {
        EXPECT_NE(read(dir / written).find("Generated by fake-slicer"), std::string::npos)
            << written;
    }
    // Masked with perms::all so that only the permission bits are compared.
    EXPECT_EQ(fs::status(dir / "private.gcode").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "nf"));
    // The four entries are ro, real, link and private; nf was never created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4)
        << "no temporary file is left";
    SlicerBackendFactory::clear();
}
