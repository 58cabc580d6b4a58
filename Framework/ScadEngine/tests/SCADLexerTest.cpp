/*
 * Tests SCADLexer::tokenize and SCADScanner. They check the kind of every token class and the
 * text, line, column, byte offsets and line comment each token carries. They also check
 * unterminated and very large inputs, and that lexing with several threads gives the same tokens
 * as one thread. The tables write kinds as raw numbers, and K names e_end and a few others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScadEngine/SCADLexer.h"

using namespace Kavro;
namespace K = SCADTokenKind;

namespace {

// Reduces a token list to its kinds so a whole sequence compares in one EXPECT_EQ.
std::vector<u32> Kinds(StringView text) {
    std::vector<u32> kinds;
    for (const SCADToken& t : SCADLexer(text).tokenize()) {
        kinds.push_back(t.kind);
    }
    return kinds;
}

struct KindCase {
    const char* text;
    std::vector<u32> kinds;
};

TEST(SCADLexerTest, KindsOfEveryTokenClass) {
    // Kinds are listed in token order. A keyword matches only as a whole word ("moduleX" is an
    // identifier), and a line comment gives no token. A block comment gives one token even when
    // unclosed. Each stray byte, including each byte of a two-byte character, gives one token of
    // the same kind.
    const KindCase cases[] = {
        {"", {K::e_end}},
        {"  \n\t ", {K::e_end}},
        {"1 2.5 .5 3e4 1.e-2 7E+1", {0, 0, 0, 0, 0, 0, K::e_end}},
        {"\"a\" \"b\\\"c\"", {1, 1, K::e_end}},
        {"abc $fn _x1", {2, 2, 2, K::e_end}},
        {"module function if else for let each include use",
         {3, 4, 5, 6, 7, 8, 9, 10, 11, K::e_end}},
        {"true false undef intersection_for", {12, 13, 14, 15, K::e_end}},
        {"+ - * / % ^ ! < > <= >= == != && || = ? : , . #",
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
          27, 28, 29, 30, 31, 32, 33, 34, 42, 43, K::e_end}},
        {"( ) { } [ ] ;", {35, 36, 37, 38, 39, 40, 41, K::e_end}},
        {"/* a */ x /* b", {44, 2, 44, K::e_end}},
        {"x // y z\nw", {2, 2, K::e_end}},
        {"moduleX modul", {2, 2, K::e_end}},
        {"' & | @ \\", {46, 46, 46, 46, 46, K::e_end}},
        {"\xC3\xBC", {46, 46, K::e_end}},
        {"\"open", {1, K::e_end}},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
    }
    // A NUL byte does not end the text; it lexes as one stray token between a and b.
    EXPECT_EQ(Kinds(StringView("a\0b", 3)), (std::vector<u32>{2, 46, 2, K::e_end}));
}

TEST(SCADLexerTest, FieldsOfTokens) {
    const StringView text = "x = \"s\\\"q\"; // note \n  /* body */ cube(10);";
    const Buffer<SCADToken> t = SCADLexer(text).tokenize();
    // Eleven tokens: x, =, the string, ;, the block comment, cube, (, 10, ), ; and e_end. The line
    // comment adds none.
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0].text.view(), "x");
    EXPECT_TRUE(t[1].text.empty());  // punctuation
    EXPECT_EQ(t[0].line, 1u);
    EXPECT_EQ(t[0].column, 1u);
    EXPECT_TRUE(t[0].comment.empty());  // only the last token of the line has it
    EXPECT_EQ(t[2].kind, K::e_string);
    // Escapes stay raw in the text. Offsets 4 to 10 cover the six bytes of the literal, both
    // quotes included.
    EXPECT_EQ(t[2].text.view(), "s\\\"q");  // raw bytes between the quotes
    EXPECT_EQ(t[2].start, 4u);
    EXPECT_EQ(t[2].end, 10u);
    EXPECT_EQ(t[3].comment.view(), "note");
    EXPECT_EQ(t[4].kind, K::e_block_comment);
    EXPECT_EQ(t[4].text.view(), " body ");
    EXPECT_EQ(t[4].line, 2u);
    EXPECT_EQ(t[4].column, 3u);
    EXPECT_TRUE(t[4].comment.empty());
    EXPECT_EQ(t[5].text.view(), "cube");
    EXPECT_EQ(t[5].column, 14u);
    EXPECT_EQ(t[10].kind, K::e_end);
    EXPECT_EQ(t[10].start, text.size());
    // Offsets are a half-open range of the text.
    for (u32 i = 0; i + 1 < t.size(); ++i) {
        EXPECT_LE(t[i].end, t[i + 1].start);
    }
}

TEST(SCADLexerTest, EveryLineKeepsItsOwnComment) {
    const Buffer<SCADToken> t =
        SCADLexer("a = 1; // one\n// two\n\nb = 2; //  three \nc").tokenize();
    // Ten tokens: a = 1 ; b = 2 ; c and e_end. "// two" stands on a line with no token, so nothing
    // keeps it, and "three" is trimmed.
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[3].comment.view(), "one");
    EXPECT_EQ(t[7].comment.view(), "three");
    EXPECT_TRUE(t[8].comment.empty());
}

TEST(SCADLexerTest, ColumnsAreBytesAndLinesFollowMultiLineTokens) {
    const StringView text = "s = \"ü\"; y = 1;\n\"a\nb\" z /* 1\n2 */ w";
    const Buffer<SCADToken> t = SCADLexer(text).tokenize();
    EXPECT_EQ(t[4].text.view(), "y");
    // Columns are 1-based byte counts: s, space, =, space, quote, two bytes of the letter, quote,
    // ";" and space put y at byte 11.
    EXPECT_EQ(t[4].column, 11u);  // "ü" is two bytes
    EXPECT_EQ(t[8].line, 2u);     // the string spanning lines 2-3
    EXPECT_EQ(t[9].text.view(), "z");
    EXPECT_EQ(t[9].line, 3u);
    EXPECT_EQ(t[9].column, 4u);
    EXPECT_EQ(t[11].text.view(), "w");
    EXPECT_EQ(t[11].line, 4u);
    EXPECT_EQ(t[11].column, 6u);
}

TEST(SCADLexerTest, HostileInputStaysFlatAndBounded) {
    // A million openers: one token each, no recursion.
    std::string nested(1000000, '[');
    nested += std::string(1000000, '(');
    const Buffer<SCADToken> t = SCADLexer(nested).tokenize();
    // Each opener is one token, plus the final e_end.
    EXPECT_EQ(t.size(), 2000001u);
    EXPECT_EQ(t.back().kind, K::e_end);
    // Unterminated comment and string run to the end, the end token comes once.
    for (const char* text : {"/* never closed", "\"never closed", "/*", "\"", "/"}) {
        const Buffer<SCADToken> u = SCADLexer(text).tokenize();
        ASSERT_GE(u.size(), 2u) << text;
        EXPECT_EQ(u.back().kind, K::e_end);
        // The token before e_end ends at the text's size, so each unterminated comment or string
        // runs to the end. A lone "/" is a single one-byte token.
        EXPECT_EQ(u[u.size() - 2].end, StringView(text).size()) << text;
    }
}

TEST(SCADLexerTest, LargeTextsLexTheSameOnSeveralThreads) {
    // Large texts are cut into chunks at line starts: here strings and block comments run over
    // the cuts, some to the end of the text.
    const std::string code = "module m(a = 1) { cube([a, 2, 3]); } // note\nx = \"s\"; y = 2.5;\n";
    std::string long_comment = "/* begin\n";
    std::string long_string = "s = \"";
    for (int i = 0; i < 40000; ++i) {
        long_comment += "comment line \"not a string\" // not a comment\n";
        long_string += "string line /* not a comment */\n";
    }
    long_comment += "*/ after(1); // kept\n";
    long_string += "\"; // tail\n";
    // Appends whole copies until the text reaches at least the given number of bytes, so every
    // text ends on a complete copy.
    auto repeat = [](const std::string& text, size_t bytes) {
        std::string out;
        while (out.size() < bytes) {
            out += text;
        }
        return out;
    };
    // The texts are plain repeated code and code holding a long comment and a long string. Others
    // are many long strings, or a comment or string left open near the start. The last has 700000
    // empty lines before the code.
    const std::string texts[] = {
        repeat(code, 1500000),
        repeat(code, 300000) + long_comment + repeat(code, 300000) + long_string + code,
        repeat(long_string + code, 2000000),
        code + "/* never closed\n" + repeat(code, 900000),
        code + "\"never closed\n" + repeat(code, 900000),
        std::string(700000, '\n') + code,
    };
    for (const std::string& text : texts) {
        // The argument is the thread count. One and eight threads must agree on every field of
        // every token.
        const Buffer<SCADToken> one = SCADLexer(text).tokenize(1);
        const Buffer<SCADToken> many = SCADLexer(text).tokenize(8);
        ASSERT_EQ(one.size(), many.size());
        for (u32 i = 0; i < one.size(); ++i) {
            const SCADToken& a = one[i];
            const SCADToken& b = many[i];
            ASSERT_TRUE(a.kind == b.kind && a.text == b.text && a.line == b.line &&
                        a.column == b.column && a.comment == b.comment && a.start == b.start &&
                        a.end == b.end)
                << "token " << i << " at " << a.start << " / " << b.start;
        }
    }
    // The single-thread result itself: the comment block is one token, its comment kept.
    const std::string mixed = texts[1];
    const Buffer<SCADToken> t = SCADLexer(mixed).tokenize(1);
    u32 comments = 0;
    for (const SCADToken& token : t) {
        comments += token.kind == K::e_block_comment;
        if (token.kind == K::e_identifier && token.text == "after") {
            EXPECT_EQ(token.column, 4u);
        }
    }
    // Quotes and "//" inside the long comment make no tokens of their own, so only one block
    // comment is found.
    EXPECT_EQ(comments, 1u);
}

TEST(SCADLexerTest, ScannerReportsTheSkippedLineComment) {
    SCADScanner scanner("a // tail");
    EXPECT_EQ(scanner.next().kind, K::e_identifier);
    EXPECT_EQ(scanner.next().kind, K::e_end);
    EXPECT_EQ(scanner.comment_line, 1u);
    EXPECT_EQ(scanner.comment_start, 4u);
    EXPECT_EQ(scanner.comment_end, 9u);
    EXPECT_EQ(scanner.next().kind, K::e_end);  // stays at the end
}

}  // namespace
