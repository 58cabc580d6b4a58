/*
 * Tests StringStream, which converts between text and values of type double, float, integer, bool,
 * Angle and BitFlag. fromString reports whether the text parsed, and toString either returns new
 * text or appends to a given String. A failed integer, bool or BitFlag parse leaves the target as
 * it was, while the double cases expect NaN in the target after every rejected text. Doubles must
 * read back bit for bit, including the sign of zero. Text out of range saturates to infinity or
 * zero by its magnitude. getValidRegex is checked against fromString so both accept the same
 * texts.
 */
#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <limits>
#include <regex>

#include "Plintor/BitFlag.h"
#include "Plintor/StringStream.h"

using namespace Kavro;

TEST(StringStreamTest, DoublesReadBackExactly) {
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             1.0 / 3.0,
                             0.2 + 0.1,
                             1e-300,
                             4.9406564584124654e-324,
                             std::numeric_limits<double>::max(),
                             -123456.789,
                             0.0004,
                             1e21};
    for (double v : values) {
        String text;
        // The appending form is used, and text starts empty, so afterwards it holds only the
        // rendering of v.
        StringStream<double>::toString(text, v);
        // Seeded with 7, which is not in the table, so a parse that never wrote back would fail
        // the equality below.
        double back = 7;
        EXPECT_TRUE(StringStream<double>::fromString(text, back)) << text.toStdString();
        // Checked apart from EXPECT_EQ because -0.0 == 0.0 is true, so a lost minus sign on zero
        // would otherwise pass.
        EXPECT_EQ(std::signbit(back), std::signbit(v));
        EXPECT_EQ(back, v) << text.toStdString();
    }
    // The shortest text that reads back exactly is expected: 0.1 prints as "0.1", and a whole
    // number like 2.0 prints with no decimal point.
    EXPECT_EQ(StringStream<double>::toString(0.1), "0.1");
    EXPECT_EQ(StringStream<double>::toString(2.0), "2");
}

TEST(StringStreamTest, ToStringAppends) {
    String out("x=");
    StringStream<double>::toString(out, 1.5);
    StringStream<u32>::toString(out, 7u);
    StringStream<bool>::toString(out, true);
    // Each call appends with no separator: "x=" + "1.5" + "7" + "true".
    EXPECT_EQ(out, "x=1.57true");
}

TEST(StringStreamTest, DoubleParsing) {
    struct Case {
        const char* text;
        bool ok;
        double value;  // NaN: expect NaN
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Overflowing exponents saturate to plus or minus infinity and underflowing ones to 0, and
    // both still report success; hexadecimal, a comma as decimal mark, trailing characters and
    // doubled signs are rejected.
    const Case cases[] = {
        {"1.5", true, 1.5},   {" 2 ", true, 2},     {"+3", true, 3},        {"-4e2", true, -400},
        {".5", true, 0.5},    {"NaN", true, nan},   {"nan", true, nan},     {"inf", true, inf},
        {"-inf", true, -inf}, {"1e999", true, inf}, {"-1e999", true, -inf}, {"1e-999", true, 0},
        {"", false, nan},     {"abc", false, nan},  {"1.5x", false, nan},   {"1,5", false, nan},
        {"0x10", false, nan}, {"--1", false, nan},  {"+-1", false, nan},    {"15%", false, nan},
    };
    for (const Case& c : cases) {
        // 42 appears in no row, so every check below shows that the call wrote value.
        double value = 42;
        EXPECT_EQ(StringStream<double>::fromString(c.text, value), c.ok) << c.text;
        // NaN never equals itself, so rows holding NaN, which covers both the NaN texts and every
        // rejected text, are checked with isnan instead of EXPECT_EQ.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value)) << c.text;
        } else {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    String text;
    // NaN is written as "NaN", which the single-argument fromString reads back as NaN.
    StringStream<double>::toString(text, nan);
    EXPECT_EQ(text, "NaN");
    EXPECT_TRUE(std::isnan(StringStream<double>::fromString(text)));
}

// Out of range is decided by the value's magnitude, not by the exponent's sign alone.
TEST(StringStreamTest, OutOfRangeFollowsTheMagnitude) {
    // With 400 zeros the digits dominate: "1" + zeros + "e-5" is about 10^395, still infinite
    // despite the negative exponent, and "0." + zeros + "1e+5" is about 10^-396, still zero
    // despite the positive one.
    const std::string zeros(400, '0');
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double value;
    };
    // Exponents with twenty digits fit no machine integer, yet each must still saturate in the
    // direction of its sign.
    const Case cases[] = {
        {"1" + zeros + "e-5", inf},
        {"-1" + zeros + "e-5", -inf},
        {"1" + zeros + ".5e-50", inf},
        {"0.0001e400", inf},
        {"0." + zeros + "1e+5", 0.0},
        {"-0." + zeros + "1e5", -0.0},
        {"1e-400", 0.0},
        {"1000e-400", 0.0},
        {"1" + zeros, inf},
        {"0.1e99999999999999999999", inf},
        {"10e-99999999999999999999", 0.0},
    };
    for (const Case& c : cases) {
        double value = 42;
        EXPECT_TRUE(StringStream<double>::fromString(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // The signbit check shows that a negative value underflowing to zero gives -0.0.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    }
    float single = 0;
    // 1 followed by 50 zeros times 10^-5 is 10^45, above float's maximum of about 3.4e38, so the
    // float parse saturates too.
    EXPECT_TRUE(StringStream<float>::fromString("1" + std::string(50, '0') + "e-5", single));
    EXPECT_EQ(single, std::numeric_limits<float>::infinity());
}

TEST(StringStreamTest, UnsignedRefusesWhatIsNotAnUnsigned) {
    struct Case {
        const char* text;
        bool ok;
        u32 value;
    };
    // Every rejected row expects 99, the starting value, so a refused parse must not write;
    // "4294967296" is 2^32, one past the u32 maximum, and "-0" is refused like any text with a
    // minus sign.
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {" 7 ", true, 7},
        {"+8", true, 8},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 99},
        {"99999999999999999999", false, 99},
        {"-1", false, 99},
        {"-0", false, 99},
        {"1.5", false, 99},
        {"1e3", false, 99},
        {"NaN", false, 99},
        {"", false, 99},
        {"abc", false, 99},
        {"12abc", false, 99},
        {"0x1F", false, 99},
    };
    for (const Case& c : cases) {
        u32 value = 99;
        EXPECT_EQ(StringStream<u32>::fromString(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(StringStream<u32>::toString(4294967295u), "4294967295");
    u8 small = 3;
    // 256 is one past u8's maximum of 255, so it is refused and small keeps 3.
    EXPECT_FALSE(StringStream<u8>::fromString("256", small));
    EXPECT_EQ(small, 3);
    i32 signed_value = 0;
    EXPECT_TRUE(StringStream<i32>::fromString("-17", signed_value));
    EXPECT_EQ(signed_value, -17);
    // 2147483648 is one past i32's maximum of 2147483647.
    EXPECT_FALSE(StringStream<i32>::fromString("2147483648", signed_value));
}

TEST(StringStreamTest, Bools) {
    // Matching ignores case and surrounding spaces, and "1" counts as true.
    for (const char* yes : {"true", "TRUE", "yes", "On", "1", " true "}) {
        bool value = false;
        EXPECT_TRUE(StringStream<bool>::fromString(yes, value)) << yes;
        EXPECT_TRUE(value) << yes;
    }
    for (const char* no : {"false", "No", "off", "0"}) {
        bool value = true;
        EXPECT_TRUE(StringStream<bool>::fromString(no, value)) << no;
        EXPECT_FALSE(value) << no;
    }
    // Each rejected text leaves value at true.
    for (const char* bad : {"", "2", "truth", "nope"}) {
        bool value = true;
        EXPECT_FALSE(StringStream<bool>::fromString(bad, value)) << bad;
        EXPECT_TRUE(value) << bad;
    }
    EXPECT_EQ(StringStream<bool>::toString(false), "false");
}

TEST(StringStreamTest, AnglesAreWrittenInDegrees) {
    String text;
    // 16384 internal units are written as 90 degrees, so a full turn is 65536 units, and "45"
    // parses to 8192.
    StringStream<Angle<double>>::toString(text, Angle<double>::FromInternal(16384.0));
    EXPECT_EQ(text, "90");
    Angle<double> angle;
    EXPECT_TRUE(StringStream<Angle<double>>::fromString("45", angle));
    EXPECT_DOUBLE_EQ(angle.internal(), 8192.0);
    text.clear();
    StringStream<Angle<double>>::toString(
        text, Angle<double>::FromInternal(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(text, "NaN");
    // NaN passes through Angle as the text "NaN" and reads back as NaN.
    EXPECT_TRUE(StringStream<Angle<double>>::fromString(text, angle));
    EXPECT_TRUE(std::isnan(angle.internal()));
}

TEST(StringStreamTest, ValidRegexMatchesWhatParses) {
    // Each type's pattern is compiled with std::regex; every text below that matches the double
    // pattern must also parse, so the pattern and fromString agree.
    const std::regex real(StringStream<double>::getValidRegex().toStdString());
    const std::regex whole(StringStream<u32>::getValidRegex().toStdString());
    const std::regex any(StringStream<String>::getValidRegex().toStdString());
    for (const char* text : {"1", "-2.5", "3.", ".25", "1e-3", " 4 "}) {
        EXPECT_TRUE(std::regex_match(text, real)) << text;
        double v;
        EXPECT_TRUE(StringStream<double>::fromString(text, v)) << text;
    }
    // The double pattern refuses an exponent with no mantissa, as in "e5", and the empty text.
    for (const char* text : {"abc", "1.2.3", "", "e5"}) {
        EXPECT_FALSE(std::regex_match(text, real)) << text;
    }
    EXPECT_TRUE(std::regex_match("123", whole));
    EXPECT_FALSE(std::regex_match("-1", whole));
    EXPECT_FALSE(std::regex_match("1.5", whole));
    // The String pattern accepts any text, including a newline.
    EXPECT_TRUE(std::regex_match("any text\nat all", any));
}

TEST(StringStreamTest, BitFlags) {
    BitFlag<u8> flags;
    // setBit(6) sets 1 << 6 = 64; setFlags(3) then ORs in bits 0 and 1 to give 67, and clearing
    // bit 0 leaves 66.
    flags.setBit(6);
    EXPECT_EQ(flags.bits(), 64);
    EXPECT_TRUE(flags.hasBit(6));
    flags.setFlags(3);
    EXPECT_TRUE(flags.hasFlags(3));
    flags.setBit(0, false);
    EXPECT_EQ(flags.bits(), 66);
    String text;
    StringStream<BitFlag<u8>>::toString(text, flags);
    // A BitFlag is written as its raw number.
    EXPECT_EQ(text, "66");
    BitFlag<u8> back;
    EXPECT_TRUE(StringStream<BitFlag<u8>>::fromString(text, back));
    EXPECT_EQ(back, flags);
    // 256 does not fit in u8, so the parse fails and back keeps the value it read before.
    EXPECT_FALSE(StringStream<BitFlag<u8>>::fromString("256", back));
    EXPECT_EQ(back, flags);
}
