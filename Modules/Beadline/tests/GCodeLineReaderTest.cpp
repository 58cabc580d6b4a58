/*
 * Tests the parsing of one G-code line: ReadGCodeLine fills a GCodeLine with the command letter
 * and code, a bitmask of present word letters with their values, a bitmask of rejected words and
 * the comment. ReadGCodeNumber reads a single number from a character range. CompactGCodeLine
 * shrinks the start of a line so that, read with the rest of the line, it gives the same GCodeLine
 * as the whole line. GCodeLine::Index maps a letter to its bit in both masks.
 */
#include <gtest/gtest.h>

#include <string>

#include "Beadline/GCodeLineReader.h"

using namespace Kavro;

namespace {

// The comment of the result points into `text`.
GCodeLine Read(const std::string& text) {
    GCodeLine line;
    // A pointer range, so the text needs no terminating zero and may hold any byte.
    ReadGCodeLine(text.data(), text.data() + text.size(), line);
    return line;
}

}  // namespace

TEST(GCodeLineReaderTest, WordsOfOneLine) {
    struct Case {
        const char* text;
        char command;
        double code;
        const char* words;  // letters expected present, in any order
        double x;           // the X value when present
    };
    // The cases expect lower case read as upper case, only the first X counted, an X with no
    // number left absent, leading blanks and a trailing CR ignored, stray bytes and a line number
    // skipped, and T read as a command with a code.
    const Case cases[] = {
        {"G1 X10 Y5", 'G', 1, "XY", 10},
        {"g1 x10 y5", 'G', 1, "XY", 10},
        {"G1X10Y5E.5", 'G', 1, "XYE", 10},
        {"N12 G1 X3 *71", 'G', 1, "X", 3},
        {"N12 G1 X3*71 ; after the checksum", 'G', 1, "X", 3},
        {"G1 X-1.5 X7", 'G', 1, "X", -1.5},  // only the first X counts
        {"G1 X Y2", 'G', 1, "Y", 0},         // X without a number is absent
        {"  \tG0 F3000 X+2\r", 'G', 0, "FX", 2},
        {"M82", 'M', 82, "", 0},
        {"G2 X1 Y1 I0.5 J0", 'G', 2, "XYIJ", 1},
        {"G1 X1 \xff\xfe Y2 ; caf\xe9", 'G', 1, "XY", 1},
        {"T1", 'T', 1, "", 0},
    };
    for (const Case& c : cases) {
        const GCodeLine line = Read(c.text);
        EXPECT_EQ(line.command, c.command) << c.text;
        EXPECT_TRUE(line.has_code) << c.text;
        EXPECT_EQ(line.code, c.code) << c.text;
        // The expected mask sets one bit for each listed letter through Index.
        u32 expected = 0;
        for (const char* w = c.words; *w; ++w) {
            expected |= 1u << GCodeLine::Index(*w);
        }
        EXPECT_EQ(line.present, expected) << c.text;
        // The X value is checked only when X is present; otherwise the case's x is unused.
        if (line.has('X')) {
            EXPECT_EQ(line.value('X'), c.x) << c.text;
        }
    }
}

TEST(GCodeLineReaderTest, CommentsChecksumsAndBlankLines) {
    const std::string type = ";TYPE:WALL-OUTER";
    // A comment-only line has command 0; the comment text excludes the ';'.
    GCodeLine line = Read(type);
    EXPECT_EQ(line.command, 0);
    EXPECT_EQ(line.commentText(), StringView("TYPE:WALL-OUTER"));
    const std::string move = "G1 X1 ; move here";
    line = Read(move);
    // The blank after the ';' is kept in the comment.
    EXPECT_EQ(line.commentText(), StringView(" move here"));
    EXPECT_EQ(Read("").command, 0);
    EXPECT_EQ(Read("   \t").command, 0);
    EXPECT_EQ(Read("N7").command, 0) << "a line number alone is no command";
    EXPECT_FALSE(Read("G1 *X5").has('X')) << "words after the checksum are ignored";
    EXPECT_TRUE(Read("G1 X5").is('G', 1));
    EXPECT_FALSE(Read("G1.5 X5").is('G', 1));
}

TEST(GCodeLineReaderTest, RejectsMalformedAndOverlongNumbers) {
    // Seventy digits are rejected and 64 accepted, so the length limit lies between them.
    const std::string overlong = "G1 X" + std::string(70, '1') + " Y2";
    const std::string longest = "G1 X" + std::string(64, '1') + " Y2";
    struct Case {
        std::string text;
        bool x_present;
        bool x_rejected;
    };
    // Malformed and overlong values leave X absent and mark it rejected; Xnan leaves X absent but
    // not rejected, and X1e5 keeps X.
    const Case cases[] = {
        {"G1 X1.2.3", false, true}, {"G1 X--1", false, true},  {"G1 X1-2", false, true},
        {"G1 X-", false, true},     {"G1 X.", false, true},    {overlong, false, true},
        {longest, true, false},     {"G1 Xnan", false, false}, {"G1 X1e5", true, false},
    };
    for (const Case& c : cases) {
        const GCodeLine line = Read(c.text);
        EXPECT_EQ(line.has('X'), c.x_present) << c.text;
        EXPECT_EQ(bool(line.rejected & (1u << GCodeLine::Index('X'))), c.x_rejected) << c.text;
    }
    EXPECT_TRUE(Read(overlong).has('Y')) << "the words after an overlong one are read";
    EXPECT_EQ(Read("G1 X1e5").value('X'), 1.0) << "e is the E word, not an exponent";
    EXPECT_EQ(Read("G1 X1e5").value('E'), 5.0);
}

TEST(GCodeLineReaderTest, NumbersReadAsTheirDecimalText) {
    // The values include integers of 19 and 20 digits, a fraction with 24 decimals and leading
    // zeros; each must equal std::stod exactly.
    const char* texts[] = {"0",
                           "-0.5",
                           "+12.25",
                           "123456.789",
                           "0.1",
                           "1234567890123456789",
                           "12345678901234567890.5",
                           ".000000000000000000000001",
                           "007"};
    for (const char* text : texts) {
        // Starts at -1, so a call that reports success without writing a value is caught.
        double value = -1;
        ASSERT_TRUE(ReadGCodeNumber(text, text + std::char_traits<char>::length(text), value))
            << text;
        EXPECT_EQ(value, std::stod(text)) << text;
    }
}

// Reading a compacted start followed by the rest of the line gives the line read whole, for
// every place the line can be cut; long lines compact to a few words.
TEST(GCodeLineReaderTest, CompactedLineStartReadsAsTheWholeLine) {
    // 100 digits, longer than a readable number.
    const std::string long_run(100, '7');
    const std::string lines[] = {
        "G1 X10.5 Y-2 Z0.3 E1.25 F1800",
        "N12 G1X1Y2E3*71 ; comment X9",
        "N1 N2 N3 M83",
        "g1 x1 X2 x3 y" + long_run + " y5 e.5",
        "G1 X" + std::string(64, '1') + " Y" + std::string(65, '2') + " Z3",
        "G92 E0 \xEF\xBB\xBF junk \x80\xff G1 E2",
        "G1 X1 X2 X3 Y1 Y2 Y3 A B C D E1 E2 F" + long_run + ";",
        "  G1 X1 ; text\r",
        "N",
        "X" + long_run + " G1",
    };
    // Compares all fields and the values of present letters only; the comment is not compared.
    auto same = [](const GCodeLine& a, const GCodeLine& b) {
        if (a.command != b.command || a.has_code != b.has_code || a.code != b.code ||
            a.present != b.present || a.rejected != b.rejected) {
            return false;
        }
        for (u32 i = 0; i < 26; ++i) {
            if ((a.present >> i) & 1u && a.values[i] != b.values[i]) {
                return false;
            }
        }
        return true;
    };
    for (const std::string& line : lines) {
        const GCodeLine whole = Read(line);
        // Every cut from 0 up to the whole line is tried, including empty and full starts.
        for (size_t cut = 0; cut <= line.size(); ++cut) {
            std::string start = line.substr(0, cut);
            // find gives npos when there is no CR, and for an empty start size() - 1 wraps to
            // npos, so neither case is skipped; only a CR before the start's last character is.
            if (start.find('\r') < start.size() - 1) {
                continue;  // lines are cut after a lone "\r"
            }
            // The compacted start can be no longer than the cut text, nor than kMaxCompactLength.
            start.resize(CompactGCodeLine(start.data(), start.data() + start.size()));
            ASSERT_LE(start.size(), cut) << line;
            ASSERT_LE(start.size(), GCodeLine::kMaxCompactLength) << line;
            EXPECT_TRUE(same(Read(start + line.substr(cut)), whole))
                << line << " cut at " << cut << ": " << start;
        }
    }

    // A line of many words keeps one of each letter.
    std::string many;
    // 5000 repeats of G1, X, a 100-digit Y and N5, so most words repeat a letter already seen.
    for (int i = 0; i < 5000; ++i) {
        many += "G1 X" + std::to_string(i) + " Y" + long_run + " N5 ";
    }
    const u64 kept = CompactGCodeLine(many.data(), many.data() + many.size());
    // At most three words of 66 characters survive, and the first X, 0, is the one kept.
    EXPECT_LE(kept, 3u * 66u);
    EXPECT_EQ(Read(many.substr(0, kept)).value('X'), 0.0);
}
