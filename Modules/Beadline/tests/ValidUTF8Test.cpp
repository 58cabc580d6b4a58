/*
 * Checks that ValidUTF8 keeps well-formed UTF-8 byte for byte and replaces each malformed byte
 * with the same three-byte sequence.
 */
#include <gtest/gtest.h>

#include "ValidUTF8.h"

using namespace Kavro;

TEST(ValidUTF8Test, ReplacesOnlyMalformedBytes) {
    struct Case {
        StringView text;
        StringView expected;
    };
    // A cut or rejected sequence gives one replacement per byte, not one per sequence; for
    // example, the three-byte surrogate case gives three.
    const Case cases[] = {
        {"", ""},
        {"G28 ; plain", "G28 ; plain"},
        {StringView("a\0b", 3), StringView("a\0b", 3)},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"\xED\x9F\xBF \xF4\x8F\xBF\xBF", "\xED\x9F\xBF \xF4\x8F\xBF\xBF"},  // edges of the range
        {"caf\xE9", "caf\xEF\xBF\xBD"},                                      // Latin-1
        {"\x80x\xBF", "\xEF\xBF\xBDx\xEF\xBF\xBD"},                          // stray continuation
        {"x\xC3", "x\xEF\xBF\xBD"},                                          // truncated at the end
        {"\xE2\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},                          // truncated inside
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                            // overlong
        {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},            // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The text is copied with its explicit size, so the trace also shows the whole case that
        // holds a zero byte.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.data(), c.text.size())));
        EXPECT_EQ(ValidUTF8(c.text), String(c.expected));
    }
}
