/*
 * Tests UTF-8 repair and cutting. ToValidUTF8 and AppendValidUTF8 write each byte that belongs to
 * no valid sequence as one replacement character, and IsValidUTF8 is true exactly when no byte
 * needs replacing. UTF8SequenceLength gives the length of the sequence starting at an offset, or 0
 * when it is incomplete. UTF8Prefix shortens text to a byte limit without splitting a character.
 */
#include <gtest/gtest.h>

#include <string>

#include "Plintor/UTF8.h"

using namespace Kavro;

TEST(UTF8Test, InvalidBytesBecomeReplacementCharacters) {
    // The replacement character, which repair writes in place of each bad byte.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string repaired;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii \x01\x7f", "plain ascii \x01\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // U+FFFF, U+10FFFF
        {"\xff", r},
        {"\xfe\xc0\xc1\xf5", r + r + r + r},  // bytes that never start a sequence
        {"a\xc3", "a" + r},                   // truncated at the end
        {"\xe2\x82", r + r},                  // truncated three-byte sequence
        {"\xc3(", r + "("},
        {"\xc0\xaf", r + r},                  // overlong
        {"\xe0\x80\xaf", r + r + r},          // overlong
        {"\xf0\x8f\xbf\xbf", r + r + r + r},  // overlong
        {"\xed\xa0\x80", r + r + r},          // surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\x80x\xbf", r + "x" + r},           // stray continuation bytes
    };
    for (const Case& c : cases) {
        // Built from an explicit length so that each case is taken at its full size.
        const StringView text(c.text.data(), static_cast<u32>(c.text.size()));
        EXPECT_EQ(ToValidUTF8(text).toStdString(), c.repaired) << c.text;
        // Text is valid exactly when repair leaves it unchanged.
        EXPECT_EQ(IsValidUTF8(text), c.text == c.repaired) << c.text;
        String out = "> ";
        AppendValidUTF8(out, text);
        EXPECT_EQ(out.toStdString(), "> " + c.repaired);
        EXPECT_TRUE(IsValidUTF8(ToValidUTF8(text)));
    }
    EXPECT_EQ(UTF8SequenceLength("\xf0\x9f\x98\x80", 0), 4u);
    EXPECT_EQ(UTF8SequenceLength("a\xc3\xa9", 1), 2u);
    // A lead byte with its continuation byte missing gives length 0.
    EXPECT_EQ(UTF8SequenceLength("\xc3", 0), 0u);
}

TEST(UTF8Test, APrefixSplitsNoCharacter) {
    struct Case {
        std::string text;
        u32 max_bytes;
        std::string prefix;
    };
    const Case cases[] = {
        {"", 4, ""},
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"a\xc3\xa4", 2, "a"},          // inside a two-byte letter
        {"a\xc3\xa4", 3, "a\xc3\xa4"},  // right after it
        {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
        {"x\xf0\x9f\x98\x80", 4, "x"},  // inside a four-byte sequence
        {"\x80\x80", 1, ""},            // no character starts before the cut
    };
    for (const Case& c : cases) {
        const StringView text(c.text.data(), static_cast<u32>(c.text.size()));
        // A cut inside a character moves back to that character's start, and with no character
        // starting before the cut the prefix is empty.
        EXPECT_EQ(UTF8Prefix(text, c.max_bytes).toStdString(), c.prefix) << c.text;
    }
}
