#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScadEngine/SCADLexer.h"

using namespace Kavro;
namespace K = SCADTokenKind;

namespace {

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
    EXPECT_EQ(Kinds(StringView("a\0b", 3)), (std::vector<u32>{2, 46, 2, K::e_end}));
}

TEST(SCADLexerTest, FieldsOfTokens) {
    const StringView text = "x = \"s\\\"q\"; // note \n  /* body */ cube(10);";
    const Buffer<SCADToken> t = SCADLexer(text).tokenize();
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0].text.view(), "x");
    EXPECT_TRUE(t[1].text.empty());  // punctuation
    EXPECT_EQ(t[0].line, 1u);
    EXPECT_EQ(t[0].column, 1u);
    EXPECT_TRUE(t[0].comment.empty());  // only the last token of the line has it
    EXPECT_EQ(t[2].kind, K::e_string);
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
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[3].comment.view(), "one");
    EXPECT_EQ(t[7].comment.view(), "three");
    EXPECT_TRUE(t[8].comment.empty());
}

TEST(SCADLexerTest, ColumnsAreBytesAndLinesFollowMultiLineTokens) {
    const StringView text = "s = \"ü\"; y = 1;\n\"a\nb\" z /* 1\n2 */ w";
    const Buffer<SCADToken> t = SCADLexer(text).tokenize();
    EXPECT_EQ(t[4].text.view(), "y");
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
    EXPECT_EQ(t.size(), 2000001u);
    EXPECT_EQ(t.back().kind, K::e_end);
    // Unterminated comment and string run to the end, the end token comes once.
    for (const char* text : {"/* never closed", "\"never closed", "/*", "\"", "/"}) {
        const Buffer<SCADToken> u = SCADLexer(text).tokenize();
        ASSERT_GE(u.size(), 2u) << text;
        EXPECT_EQ(u.back().kind, K::e_end);
        EXPECT_EQ(u[u.size() - 2].end, StringView(text).size()) << text;
    }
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
