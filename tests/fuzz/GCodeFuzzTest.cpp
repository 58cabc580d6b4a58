/*
 * Fuzzes the G-code reader at two levels: whole files read through the default GCodeFactory into a
 * scene, and single lines parsed by ReadGCodeLine and CompactGCodeLine. File tests write each
 * generated input to one temporary file per test and check that a read either fails only on inputs
 * containing a NUL byte or yields one root model whose layer geometry is finite and bounded. The
 * line tests check the fields of a parsed GCodeLine and that compacting a line's prefix leaves its
 * parse unchanged. All inputs come from the FuzzSupport generators, seeded per test name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Beadline/GCodeFactory.h"
#include "Beadline/GCodeLineReader.h"
#include "FuzzSupport.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// Insertion tokens for Mutate: commands, axis letters, line numbers, checksums, comments, extreme
// numbers, line endings, byte-order marks, a NUL and lowercase words.
const std::vector<std::string> kGCodeTokens = {"G0 ",
                                               "G1 ",
                                               "G2 ",
                                               "G3 ",
                                               "G28",
                                               "G90",
                                               "G91",
                                               "G92 ",
                                               "M82",
                                               "M83",
                                               "X",
                                               "Y",
                                               "Z",
                                               "E",
                                               "F",
                                               "N12 ",
                                               "*71",
                                               ";",
                                               ";TYPE:FILL",
                                               "-",
                                               "+",
                                               ".",
                                               "1e300",
                                               "nan",
                                               "inf",
                                               "99999999999999999999999999",
                                               std::string(70, '7'),
                                               "\r",
                                               "\n",
                                               "\r\n",
                                               "\xEF\xBB\xBF",
                                               "\xff\xfe",
                                               std::string(1, '\0'),
                                               "\t",
                                               "g1x5y5e1"};

// Seed files that cover absolute and relative modes, extrusion and retraction, an arc, G92 resets,
// line numbers with checksums, mixed line endings, lowercase commands and a non-ASCII byte in a
// comment.
const std::vector<std::string> kGCodeCorpus = {
    ";FLAVOR:Marlin\nG28\nG90\nM82\nG92 E0\nG0 F9000 X10 Y10 Z0.2\n;TYPE:WALL-OUTER\n"
    "G1 F1800 X20 Y10 E0.5\nG1 X20 Y20 E1\nG1 X10 Y20 E1.5\nG1 E0.7\nG0 Z0.6\nG0 X30\n"
    "G0 Z0.4\nG1 E1.5\nG1 X40 E2\n",
    "M83\nG91\nG1 X5 E1\nG1 Y5 E1\nG2 X5 Y0 I2.5 J0 E0.5\nG90\nM82\nG92 X0 Y0 E0\nG1 X1 E1\n",
    "N1 G1 X1*12\r\nN2 G1 X2 E1*44\rg1 x3 e2 ; c\xe9\n"};

// Reads the bytes as a G-code file; checks what a successful read holds.
void ReadAndCheck(const File& file, const std::string& bytes) {
    // Every input overwrites the same file, so each read sees only this input's bytes.
    ASSERT_TRUE(file.writeData(StringView(bytes.data(), u32(bytes.size()))));
    DesignObjectLookup lookup;
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    const bool ok = GCodeFactory::DefaultFactory()->readFile(parameters);
    const Buffer<Model> roots = lookup.getRootObjects(true);
    // A failed read must leave the scene without root objects, and only inputs containing a NUL
    // byte may fail.
    if (!ok) {
        ASSERT_TRUE(roots.empty()) << "a failed read adds nothing: " << Show(bytes);
        ASSERT_TRUE(bytes.find('\0') != std::string::npos) << Show(bytes);
        return;
    }
    // A successful read yields exactly one root, and each child layer must hold at least two
    // vertices with finite coordinates of at most 1e6 on every axis.
    ASSERT_EQ(roots.size(), 1u) << Show(bytes);
    for (const Model& layer : roots[0].children()) {
        const Geometry& g = *layer.getGeometry();
        ASSERT_GE(g.vertexCount(), 2u);
        for (u32 i = 0; i < g.vertexCount(); ++i) {
            const Vector3d p = g.position(i);
            ASSERT_TRUE(p.isFinite()) << Show(bytes);
            for (u32 axis = 0; axis < 3; ++axis) {
                ASSERT_LE(std::fabs(p[axis]), 1e6) << Show(bytes);
            }
        }
    }
}

class GCodeFuzzTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder holding one file named f.gcode.
    File file = File(::Kavro::Test::MakeTempDir("gcodefuzz").string().c_str()).withPath("f.gcode");
};

TEST_F(GCodeFuzzTest, MutatedFilesReadSafely) {
    Repeat("GCodeFuzzTest.Mutated", 600, [&](Rng& rng, u64 run) {
        // Cycles through the corpus by run index, so each seed file is mutated in turn.
        const std::string& base = kGCodeCorpus[run % kGCodeCorpus.size()];
        ReadAndCheck(file, Mutate(rng, base, kGCodeTokens, kGCodeCorpus));
    });
}

TEST_F(GCodeFuzzTest, RandomTextAndBytes) {
    Repeat("GCodeFuzzTest.Random", 600, [&](Rng& rng, u64) {
        // Half the inputs are text weighted toward G-code letters and separators, half raw bytes;
        // half of them also get five move lines with edge-case numbers.
        std::string text =
            Chance(rng, 50) ? RandomText(rng, 600, "GMXYZEgmxyze;*N.-+\r") : RandomBytes(rng, 400);
        if (Chance(rng, 50)) {
            for (int k = 0; k < 5; ++k) {
                text += "G1 X" + RandomNumberText(rng) + " Z" + RandomNumberText(rng) + " E" +
                        RandomNumberText(rng) + "\n";
            }
        }
        ReadAndCheck(file, text);
    });
}

TEST(GCodeLineFuzzTest, WordsHoldFiniteBoundedNumbers) {
    Repeat("GCodeLineFuzzTest.Words", 5000, [&](Rng& rng, u64) {
        const std::string text = Chance(rng, 50)
                                     ? RandomText(rng, 200, "GMXYZEN;*.-+")
                                     : Mutate(rng, "N3 G1 X1.5 Y-2 E.3 *12 ; c", kGCodeTokens);
        GCodeLine line;
        const bool has_command = ReadGCodeLine(text.data(), text.data() + text.size(), line);
        // The return value must agree with whether a command was recorded.
        ASSERT_EQ(has_command, line.command != 0);
        for (u32 i = 0; i < 26; ++i) {
            // Each of the 26 bits of present marks a filled slot in values; every filled value
            // must be finite and below 1e65 in magnitude.
            if (line.present & (1u << i)) {
                ASSERT_TRUE(std::isfinite(line.values[i])) << Show(text);
                ASSERT_LT(std::fabs(line.values[i]), 1e65) << Show(text);
            }
        }
        if (line.hasComment()) {
            // A comment must point inside the parsed text, from its start to its end inclusive.
            ASSERT_GE(line.comment, text.data());
            ASSERT_LE(line.comment + line.comment_size, text.data() + text.size());
        }
    });
}

// A line cut anywhere (but after a lone "\r") reads the same when its start is compacted.
TEST(GCodeLineFuzzTest, CompactedStartsReadAsTheWholeLine) {
    Repeat("GCodeLineFuzzTest.Compact", 5000, [&](Rng& rng, u64) {
        std::string text = Chance(rng, 50)
                               ? RandomText(rng, 300, "GMXYZENgxn;*.-+ 0123456789")
                               : Mutate(rng, "N3 G1 X1.5 Y-2 E.3 X4 *12 ; c", kGCodeTokens);
        // Newlines are removed so that the whole text is a single line.
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        const size_t cut = size_t(Below(rng, text.size() + 1));
        std::string start = text.substr(0, cut);
        // Skips cuts whose prefix holds a '\r' anywhere but at its last byte; a prefix with no
        // '\r' or one ending in '\r' goes on.
        if (start.find('\r') < (start.empty() ? 0 : start.size() - 1)) {
            return;
        }
        GCodeLine whole, compacted;
        ReadGCodeLine(text.data(), text.data() + text.size(), whole);
        // Compacting may only shorten the prefix; its rewritten bytes followed by the untouched
        // rest must parse to the same command, code, flags and present values as the whole line.
        start.resize(CompactGCodeLine(start.data(), start.data() + start.size()));
        ASSERT_LE(start.size(), cut) << Show(text);
        const std::string joined = start + text.substr(cut);
        ReadGCodeLine(joined.data(), joined.data() + joined.size(), compacted);
        ASSERT_EQ(compacted.command, whole.command) << Show(text) << " at " << cut;
        ASSERT_EQ(compacted.has_code, whole.has_code) << Show(text) << " at " << cut;
        ASSERT_EQ(compacted.present, whole.present) << Show(text) << " at " << cut;
        ASSERT_EQ(compacted.rejected, whole.rejected) << Show(text) << " at " << cut;
        for (u32 i = 0; i < 26; ++i) {
            if ((whole.present >> i) & 1u) {
                ASSERT_EQ(compacted.values[i], whole.values[i]) << Show(text) << " at " << cut;
            }
        }
        if (whole.has_code) {
            ASSERT_EQ(compacted.code, whole.code) << Show(text) << " at " << cut;
        }
    });
}

}  // namespace
}  // namespace Kavro
