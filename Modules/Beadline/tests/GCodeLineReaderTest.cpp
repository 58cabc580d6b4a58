#include <gtest/gtest.h>

#include <string>

#include "Beadline/GCodeLineReader.h"

using namespace Kavro;

namespace {

// The comment of the result points into `text`.
GCodeLine Read(const std::string& text) {
    GCodeLine line;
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
        u32 expected = 0;
        for (const char* w = c.words; *w; ++w) {
            expected |= 1u << GCodeLine::Index(*w);
        }
        EXPECT_EQ(line.present, expected) << c.text;
        if (line.has('X')) {
            EXPECT_EQ(line.value('X'), c.x) << c.text;
        }
    }
}

TEST(GCodeLineReaderTest, CommentsChecksumsAndBlankLines) {
    const std::string type = ";TYPE:WALL-OUTER";
    GCodeLine line = Read(type);
    EXPECT_EQ(line.command, 0);
    EXPECT_EQ(line.commentText(), StringView("TYPE:WALL-OUTER"));
    const std::string move = "G1 X1 ; move here";
    line = Read(move);
    EXPECT_EQ(line.commentText(), StringView(" move here"));
    EXPECT_EQ(Read("").command, 0);
    EXPECT_EQ(Read("   \t").command, 0);
    EXPECT_EQ(Read("N7").command, 0) << "a line number alone is no command";
    EXPECT_FALSE(Read("G1 *X5").has('X')) << "words after the checksum are ignored";
    EXPECT_TRUE(Read("G1 X5").is('G', 1));
    EXPECT_FALSE(Read("G1.5 X5").is('G', 1));
}

TEST(GCodeLineReaderTest, RejectsMalformedAndOverlongNumbers) {
    const std::string overlong = "G1 X" + std::string(70, '1') + " Y2";
    const std::string longest = "G1 X" + std::string(64, '1') + " Y2";
    struct Case {
        std::string text;
        bool x_present;
        bool x_rejected;
    };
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
        double value = -1;
        ASSERT_TRUE(ReadGCodeNumber(text, text + std::char_traits<char>::length(text), value))
            << text;
        EXPECT_EQ(value, std::stod(text)) << text;
    }
}
