#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ScadEngine/SCADCustomizer.h"
#include "ScadEngine/SCADLexer.h"

using namespace Kavro;

namespace {

// Lexes and then extracts in one step, the same path a caller takes.
Buffer<GenericOptionGroup> Extract(StringView code) {
    return SCADCustomizer::extractGroupedOptions(SCADLexer(code).tokenize());
}

// Searches the groups in order and returns the first match, or null when no group has the name.
const GenericOption* Find(const Buffer<GenericOptionGroup>& groups, StringView name) {
    for (const GenericOptionGroup& g : groups) {
        if (const GenericOption* o = g.option(name)) {
            return o;
        }
    }
    return nullptr;
}

TEST(SCADCustomizerTest, HelpExamplesGiveTheirFields) {
    const auto groups = Extract(
        "width  = 20;\nheight = 30;\n"
        "diameter = 8; // [4:0.5:20]\n"
        "/* [Geometry] */\n"
        "shape   = \"round\"; // [round, square, hex]\n"
        "corners = 6;        // [3:1:12]\n");
    // Fields before any header go to a default "Parameters" group, the header opens "Geometry",
    // and "Resolution" comes last.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title().view(), "Parameters");
    EXPECT_EQ(groups[1].title().view(), "Geometry");
    EXPECT_EQ(groups[2].title().view(), "Resolution");
    // Option names keep source order: width, height, diameter.
    ASSERT_EQ(groups[0].optionNames().size(), 3u);
    EXPECT_EQ(groups[0].optionNames()[2].view(), "diameter");

    const GenericOption* width = Find(groups, "width");
    EXPECT_EQ(width->kind, GenericOptionKind::e_number);
    EXPECT_EQ(width->value.view(), "20");
    EXPECT_TRUE(width->shown);
    const GenericOption* diameter = Find(groups, "diameter");
    EXPECT_EQ(diameter->kind, GenericOptionKind::e_slider);
    // "[4:0.5:20]" is read as min:step:max.
    EXPECT_EQ(diameter->min, 4);
    EXPECT_EQ(diameter->step, 0.5);
    EXPECT_EQ(diameter->max, 20);
    const GenericOption* shape = Find(groups, "shape");
    EXPECT_EQ(shape->kind, GenericOptionKind::e_dropdown);
    EXPECT_EQ(shape->value_type, GenericValueType::e_string);
    EXPECT_EQ(shape->value.view(), "round");
    ASSERT_EQ(shape->choices.size(), 3u);
    EXPECT_EQ(shape->choices[2].value.view(), "hex");
    EXPECT_EQ(Find(groups, "corners")->kind, GenericOptionKind::e_slider);

    // The Resolution group carries resolution_fn, resolution_fa and resolution_fs with values 0,
    // 12 and 2. SpecialVariableFor maps each of them to its $ variable.
    const GenericOptionGroup& resolution = groups[2];
    ASSERT_EQ(resolution.optionNames().size(), 3u);
    EXPECT_EQ(resolution.option("resolution_fn")->value.view(), "0");
    EXPECT_EQ(resolution.option("resolution_fa")->value.view(), "12");
    EXPECT_EQ(resolution.option("resolution_fs")->value.view(), "2");
    EXPECT_EQ(SCADCustomizer::SpecialVariableFor("resolution_fa"), "$fa");
}

// One row of the table: the source text, then the kind, value type and value text expected for
// option a.
struct AnnotationCase {
    const char* code;
    GenericOptionKind kind;
    GenericValueType type;
    const char* value;
};

TEST(SCADCustomizerTest, LiteralsAndAnnotations) {
    // Rows run from literal types to annotations. "[0:10]" gives a slider, while "value:label"
    // pairs and plain lists give dropdowns. A zero step, a reversed range, nan, non-numeric words
    // or an unclosed bracket leave a plain number field. The last row shows that "//" inside
    // quotes starts no annotation, so the whole text stays the value.
    const AnnotationCase cases[] = {
        {"a = 5;", GenericOptionKind::e_number, GenericValueType::e_number, "5"},
        {"a = -2.5;", GenericOptionKind::e_number, GenericValueType::e_number, "-2.5"},
        {"a = true;", GenericOptionKind::e_checkbox, GenericValueType::e_bool, "true"},
        {"a = \"x\\\"y\";", GenericOptionKind::e_text, GenericValueType::e_string, "x\"y"},
        {"a = [1, -2, 3];", GenericOptionKind::e_vector, GenericValueType::e_vector, "[1, -2, 3]"},
        {"a = 5; // [0:10]", GenericOptionKind::e_slider, GenericValueType::e_number, "5"},
        {"a = 10; // [10:S, 20:M, 30:L]", GenericOptionKind::e_dropdown, GenericValueType::e_number,
         "10"},
        {"a = 1; // [1, 2, 3]", GenericOptionKind::e_dropdown, GenericValueType::e_number, "1"},
        {"a = \"b\"; // [\"a\", \"b\"]", GenericOptionKind::e_dropdown, GenericValueType::e_string,
         "b"},
        // Unusable annotations leave a plain field.
        {"a = 5; // [0:0:10]", GenericOptionKind::e_number, GenericValueType::e_number, "5"},
        {"a = 5; // [10:0]", GenericOptionKind::e_number, GenericValueType::e_number, "5"},
        {"a = 5; // [nan]", GenericOptionKind::e_number, GenericValueType::e_number, "5"},
        {"a = 5; // [a, b]", GenericOptionKind::e_number, GenericValueType::e_number, "5"},
        {"a = 5; // [1:2", GenericOptionKind::e_number, GenericValueType::e_number, "5"},
        {"a = \"; cube(9); //\";", GenericOptionKind::e_text, GenericValueType::e_string,
         "; cube(9); //"},
    };
    // Each failed expectation prints the source text of its row.
    for (const AnnotationCase& c : cases) {
        const auto groups = Extract(c.code);
        const GenericOption* a = Find(groups, "a");
        ASSERT_NE(a, nullptr) << c.code;
        EXPECT_EQ(a->kind, c.kind) << c.code;
        EXPECT_EQ(a->value_type, c.type) << c.code;
        EXPECT_EQ(a->value.view(), c.value) << c.code;
    }
    // In "value:label" choices, the number before the colon is the value and the text after it is
    // the label.
    const auto labelled = Extract("a = 10; // [10:S, 20:M]");
    EXPECT_EQ(Find(labelled, "a")->choices[1].value.view(), "20");
    EXPECT_EQ(Find(labelled, "a")->choices[1].label.view(), "M");
    // A bare number annotation sets the step on a number, but the max_length on a string.
    const auto step = Extract("a = 5; // 0.5");
    EXPECT_EQ(Find(step, "a")->step, 0.5);
    const auto length = Extract("a = \"ab\"; // 8");
    EXPECT_EQ(Find(length, "a")->max_length, 8u);
}

TEST(SCADCustomizerTest, OnlyTopLevelLiteralsBeforeTheFirstBrace) {
    // Only a is taken. b's right side is an expression, c and d are vectors this extractor skips,
    // and $fn is special. e follows a call, and f runs into g with no ";" between them, so neither
    // is taken. h and i come after the first "{".
    const auto groups = Extract(
        "a = 1;\n"
        "b = a + 1;\n"            // no literal
        "c = [1, 2, 3, 4, 5];\n"  // five numbers
        "d = [1, [2]];\n"
        "$fn = 32;\n"  // special variables are not options
        "translate([0, 0, 0]) e = 3;\n"
        "f = 2\n"  // no ";" before the next statement
        "g = 4;\n"
        "module m() { h = 1; }\n"
        "i = 5;\n");
    EXPECT_NE(Find(groups, "a"), nullptr);
    for (const char* name : {"b", "c", "d", "$fn", "e", "f", "g", "h", "i"}) {
        EXPECT_EQ(Find(groups, name), nullptr) << name;
    }
    // Text with no assignments, and empty text, give no groups at all, not even Resolution.
    EXPECT_TRUE(Extract("cube(5);").empty());
    EXPECT_TRUE(Extract("").empty());
}

TEST(SCADCustomizerTest, GroupsHiddenAndCommentedHeaders) {
    const auto groups = Extract(
        "/*[ Size ]*/ a = 1;\n"
        "// /*[ Not a group ]*/\n"
        "b = 2;\n"
        "/* [Hidden] */ c = 3;\n"
        "/* [Size] */ d = 4;\n");
    // The second "Size" header reopens the first group rather than adding a new one. The header
    // inside a line comment is ignored, so b stays in Size.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title().view(), "Size");
    EXPECT_EQ(groups[0].optionNames().size(), 3u);  // a, b and d: one group per title
    EXPECT_EQ(groups[1].title().view(), "Hidden");
    EXPECT_FALSE(groups[1].option("c")->shown);
    // hasShownOption is false when every option in the group is hidden, as everything under
    // "Hidden" is.
    EXPECT_FALSE(groups[1].hasShownOption());
    EXPECT_TRUE(groups[0].hasShownOption());
}

TEST(SCADCustomizerTest, ValuesAreReadAndWrittenStrictly) {
    double v = 0;
    // ParseNumber rejects overflow, nan and infinities, a decimal comma, empty or blank text, hex,
    // two numbers and a doubled sign.
    for (const char* bad : {"1e400", "nan", "inf", "-inf", "1,5", "", " ", "0x10", "1 2", "--1"}) {
        EXPECT_FALSE(SCADValue::ParseNumber(bad, v)) << bad;
    }
    // Spaces around the number and an exponent are accepted: " -2.5e3 " gives -2500.
    EXPECT_TRUE(SCADValue::ParseNumber(" -2.5e3 ", v));
    EXPECT_EQ(v, -2500);
    EXPECT_EQ(SCADValue::FormatNumber(0.1).view(), "0.1");
    EXPECT_EQ(SCADValue::FormatNumber(1e21).view(), "1e+21");

    String quoted;
    // QuoteString adds the outer quotes and escapes the quote, the backslash and the newline, so
    // the input stays inside one string literal. A NUL byte makes it fail.
    ASSERT_TRUE(SCADValue::QuoteString("\"; cube(9); //\\\n", quoted));
    EXPECT_EQ(quoted.view(), "\"\\\"; cube(9); //\\\\\\n\"");
    EXPECT_FALSE(SCADValue::QuoteString(StringView("a\0b", 3), quoted));

    Buffer<double> numbers;
    // ParseVector needs brackets and at least one finite number. "[]", a trailing comma, nan,
    // missing brackets or a ";" inside all fail.
    EXPECT_TRUE(SCADValue::ParseVector("[1, 2.5, -3]", numbers));
    EXPECT_EQ(numbers.size(), 3u);
    for (const char* bad : {"[]", "[1,]", "[nan]", "1, 2", "[1; cube(9)]"}) {
        EXPECT_FALSE(SCADValue::ParseVector(bad, numbers)) << bad;
    }
    // IsIdentifier accepts a leading $ and names that start with digits. It rejects text that
    // reads as a number ("2", "2e5", "1.5"), while "1e" has no exponent digits and so counts as a
    // name.
    EXPECT_TRUE(SCADValue::IsIdentifier("$fn"));
    EXPECT_TRUE(SCADValue::IsIdentifier("a_1"));
    EXPECT_TRUE(SCADValue::IsIdentifier("2d_mode"));
    EXPECT_TRUE(SCADValue::IsIdentifier("1e"));
    for (const char* bad : {"", "2", "2e5", "1.5", "a b", "a;", "size=2; cube(3)"}) {
        EXPECT_FALSE(SCADValue::IsIdentifier(bad)) << bad;
    }
}

// The escapes as openscad 2021.01 reads them (checked against its echo()).
TEST(SCADCustomizerTest, StringsAndNamesFollowOpenscadsRules) {
    const std::pair<const char*, const char*> escapes[] = {
        {"\\x41\\u00e9", "A\xC3\xA9"},
        {"\\U01F600", "\xF0\x9F\x98\x80"},
        {"\\x7f|\\x01", "\x7F|\x01"},
        {"\\x80|\\x4|\\x4g", "x80|x4|x4g"},  // not an escape: the backslash goes
        {"\\uZZZZ|\\u00e|\\q|\\'", "uZZZZ|u00e|q|'"},
        {"\\x00|\\u0000|\\uD800|\\U110000", " | | | "},  // no such character: a space
        {"\\n\\t\\r\\\\\\\"", "\n\t\r\\\""},
        {"a\\\nb", "ab"},  // a backslash before the line's end joins the lines
    };
    // Each body must unescape to its text. QuoteString's output, with its outer quotes stripped,
    // must unescape back to that same text, so quoting and unescaping round-trip.
    for (const auto& [body, text] : escapes) {
        EXPECT_EQ(SCADValue::UnescapeString(body).view(), StringView(text)) << body;
        String quoted;
        ASSERT_TRUE(SCADValue::QuoteString(text, quoted)) << body;
        EXPECT_EQ(SCADValue::UnescapeString(StringView(quoted).substr(1, quoted.size() - 2)).view(),
                  StringView(text))
            << "reads back: " << quoted.c_str();
    }

    // A name that starts with digits is a name where openscad reads one.
    const Buffer<GenericOptionGroup> groups = SCADCustomizer::extractGroupedOptions(
        SCADLexer("2d_mode = true;\nlabel = \"\\x41\\u00e9\";\nn = 2e5;\ncube(1);").tokenize());
    ASSERT_FALSE(groups.empty());
    const GenericOptionGroup& group = groups[0];
    // 2d_mode is taken as a name, label's value is stored already unescaped, and n keeps its
    // source spelling "2e5" rather than a reformatted number.
    ASSERT_TRUE(group.hasOption("2d_mode"));
    EXPECT_EQ(group.option("2d_mode")->value.view(), "true");
    ASSERT_TRUE(group.hasOption("label"));
    EXPECT_EQ(group.option("label")->value.view(), "A\xC3\xA9");
    ASSERT_TRUE(group.hasOption("n"));
    EXPECT_EQ(group.option("n")->value.view(), "2e5");
}

}  // namespace
