/*
 * Exercises JSONNode, an ordered JSON tree that keeps number literals as their source text,
 * through parsing, editing, writing and reading back. Most tests build or parse a tree, write it
 * with toString in pretty and compact form, and parse the output again expecting an equal tree, so
 * the writer and parser are checked against each other. Other tests probe what the parser refuses:
 * malformed or truncated text, the depth and size limits in JSONLimits, and invalid UTF-8, which
 * the writer is expected to replace. A failed parse is expected to leave the node null and fill
 * the error string. The rest cover file reading and writing, concurrent parsing and assigning a
 * descendant to its ancestor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Plintor/JSONNode.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

// Parses text that must be valid. A failure is recorded as a non-fatal expectation carrying the
// parser's message, and the node is still returned so the calling test keeps running.
JSONNode Parse(StringView text) {
    JSONNode node;
    String error;
    EXPECT_TRUE(node.parse(text, &error)) << text.toStdString() << ": " << error.toStdString();
    return node;
}

}  // namespace

// Object members are expected in source order rather than sorted. Number values are expected as
// their exact literal text: 1.50 keeps its trailing zero, -0 keeps its sign, and a 30-digit
// integer beyond 64 bits keeps all its digits.
TEST(JSONNodeTest, KeepsDocumentOrderAndLiteralNumbers) {
    const char* text =
        R"({"zeta": 1.50, "alpha": [1, -0, 1e5, 2E-3, 123456789012345678901234567890],)"
        R"( "mid": {"b": true, "a": false, "n": null}, "s": "x"})";
    const JSONNode root = Parse(text);
    ASSERT_TRUE(root.isObject());
    ASSERT_EQ(root.childCount(), 4u);
    EXPECT_EQ(root[0].name(), "zeta");
    EXPECT_EQ(root[1].name(), "alpha");
    EXPECT_EQ(root[2].name(), "mid");
    EXPECT_EQ(root[3].name(), "s");
    EXPECT_EQ(root["zeta"].value(), "1.50");
    EXPECT_EQ(root["zeta"].kind(), JSONKind::e_number);
    const JSONNode& alpha = root["alpha"];
    ASSERT_EQ(alpha.childCount(), 5u);
    const char* literals[] = {"1", "-0", "1e5", "2E-3", "123456789012345678901234567890"};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(alpha[i].value(), literals[i]);
        // Array elements carry no name; only object members do.
        EXPECT_TRUE(alpha[i].name().empty());
    }
    EXPECT_EQ(root["mid"][0].name(), "b");
    EXPECT_EQ(root["mid"]["b"].kind(), JSONKind::e_bool);
    EXPECT_EQ(root["mid"]["b"].value(), "true");
    EXPECT_TRUE(root["mid"]["n"].isNull());
    // A null node has empty value text, unlike a bool, whose value is the literal true or false.
    EXPECT_TRUE(root["mid"]["n"].value().empty());
    EXPECT_DOUBLE_EQ(root["zeta"].toDouble(), 1.5);

    // Written and read again: same tree, same order, same number text.
    for (bool pretty : {true, false}) {
        const String written = root.toString(pretty);
        // Equality compares the whole tree, so order, names, kinds and literal number text must
        // survive both output styles.
        EXPECT_EQ(Parse(written), root) << written.toStdString();
        EXPECT_TRUE(written.hasSubString("1.50"));
        EXPECT_TRUE(written.hasSubString("123456789012345678901234567890"));
    }
    // Pretty output writes zeta before alpha, following document order rather than key order.
    EXPECT_LT(root.toString(true).indexOf("zeta"), root.toString(true).indexOf("alpha"));
}

// A default node is null. Non-const indexing by a key turns it into an object and creates the
// member, and append turns a member into an array.
TEST(JSONNodeTest, AccessAndEditing) {
    JSONNode root;
    EXPECT_TRUE(root.isNull());
    EXPECT_FALSE(root.hasNode("a"));
    root["b"].setString("two");
    root["a"].setNumber(1.25);
    // This append takes a node built from text and kind directly; the argument-free form returns a
    // new null element to fill in place.
    root["list"].append(JSONNode("x", JSONKind::e_string));
    root["list"].append().setBool(false);
    EXPECT_TRUE(root.isObject());
    EXPECT_EQ(root.childCount(), 3u);
    EXPECT_EQ(root[0].name(), "b");  // creation order
    EXPECT_TRUE(root.hasNode("a"));
    // get returns a pointer that is null for an absent key, so it can test and read at once
    // without creating a member the way non-const operator[] does.
    ASSERT_NE(root.get("a"), nullptr);
    EXPECT_EQ(root.get("a")->value(), "1.25");
    EXPECT_EQ(root.get("missing"), nullptr);
    EXPECT_EQ(root["list"].childCount(), 2u);
    EXPECT_EQ(root["list"][1].value(), "false");

    // Const lookup of a missing key neither creates nor crashes.
    const JSONNode& view = root;
    EXPECT_TRUE(view["missing"].isNull());
    EXPECT_EQ(root.childCount(), 3u);
    // Const positional indexing past the end throws out_of_range: index 7 on a three-member
    // object.
    EXPECT_THROW(view[7u], std::out_of_range);
    EXPECT_FALSE(view["a"].hasNode("x"));  // a scalar has no members

    // Setting an existing key keeps its position.
    root.set("b", JSONNode("3", JSONKind::e_number));
    EXPECT_EQ(root[0].name(), "b");
    EXPECT_EQ(root[0].value(), "3");
    EXPECT_TRUE(root.removeNode("b"));
    EXPECT_FALSE(root.hasNode("b"));

    // Copies are deep.
    JSONNode copy = root;
    copy["a"].setNumber(2.0);
    EXPECT_EQ(root["a"].value(), "1.25");
}

// Each string is used as both key and value, written compactly and parsed again, so quoting and
// escaping are checked in names as well as values.
TEST(JSONNodeTest, StringsRoundTrip) {
    const char* texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "line\nbreak\ttab\rreturn\b\f",
        "\x01\x1f control",
        "G-code: G1 X10 ; comment",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
    };
    for (const char* text : texts) {
        JSONNode root;
        root[text].setString(text);
        const JSONNode back = Parse(root.toString(false));
        ASSERT_EQ(back.childCount(), 1u);
        EXPECT_EQ(back[0].name(), text);
        EXPECT_EQ(back[0].value(), text);
    }
    EXPECT_EQ(Parse(R"("\u00e9\ud83d\ude00\n")").value(), "\xc3\xa9\xf0\x9f\x98\x80\n");
}

// JSON has no NaN or infinity, so the writer is expected to emit null for them. A number node
// whose text is not a valid JSON number, such as NaN or 12abc, is also written as null, and a bool
// node with text 1 is written as true.
TEST(JSONNodeTest, NonFiniteNumbersStayValidJSON) {
    JSONNode root;
    root["nan"].setNumber(std::numeric_limits<double>::quiet_NaN());
    root["inf"].setNumber(std::numeric_limits<double>::infinity());
    root["text_nan"].setValue("NaN", JSONKind::e_number);
    root["garbage"].setValue("12abc", JSONKind::e_number);
    root["bool_text"].setValue("1", JSONKind::e_bool);
    const String written = root.toString();
    const JSONNode back = Parse(written);
    EXPECT_TRUE(back["nan"].isNull());
    EXPECT_TRUE(back["inf"].isNull());
    EXPECT_TRUE(back["text_nan"].isNull());
    EXPECT_TRUE(back["garbage"].isNull());
    EXPECT_EQ(back["bool_text"].value(), "true");
    // Null reads back as NaN through the number conversion.
    EXPECT_TRUE(std::isnan(back["nan"].toDouble()));
}

// Each listed input must fail, set a non-empty error and leave the node null. This must hold even
// for a node that held a member before, so no old or partial content survives a failed parse.
TEST(JSONNodeTest, MalformedInputIsRefused) {
    const char* bad[] = {
        "",
        "   ",
        "{",
        "[1,2",
        "{\"a\":1",
        "\"open string",
        "{\"a\" 1}",
        "{\"a\":}",
        "[1,]",
        "{,}",
        "[1 2]",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "12abc",
        "tru",
        "nul",
        "True",
        "NaN",
        "[1] 2",
        "[1]]",
        "{} {}",
        "{\"a\":1}x",
        "'single'",
        "[\"bad escape \\q\"]",
        "[\"\\u12\"]",
        "{\"a\":1,}",
        "[\"raw\ncontrol\"]",
        "\xff\xfe",
        "[\"\xc3\"]",
        // Content after a scalar document, found by fuzzing.
        "\"c\":{}}",
        "\"k\":1]",
        "false4",
        "null}",
        "1 2",
        "\"a\" \"b\"",
        "\t\"\":\"\"}",
        // The same after numbers beyond double or 64-bit range.
        "1e400,2",
        "1e400]",
        "1e400 2",
        "1e400x",
        "123456789012345678901234567890}",
        "[1e400",
        "{\"a\":1e400,}",
    };
    for (const char* text : bad) {
        JSONNode node;
        // This prior member is what makes the isNull check meaningful: the parse must clear it on
        // failure.
        node["old"].setString("kept?");
        String error;
        EXPECT_FALSE(node.parse(text, &error)) << "accepted: " << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_TRUE(node.isNull()) << text;
    }
}

// Every prefix of a pretty document, from empty up to two characters short of the full text, is
// expected to be refused; the full text must still parse to the same tree.
TEST(JSONNodeTest, EveryTruncationIsRefused) {
    JSONNode root;
    root["name"].setString("Printer \"A\"");
    root["values"].append().setNumber(1.5);
    root["values"].append()["deep"].setBool(true);
    root["empty"].makeObject();
    const String full = root.toString(true);
    for (u32 n = 0; n < full.size() - 1; ++n) {
        JSONNode node;
        EXPECT_FALSE(node.parse(full.substr(0, n))) << full.substr(0, n).toStdString();
    }
    EXPECT_EQ(Parse(full), root);
}

TEST(JSONNodeTest, DepthIsLimited) {
    const u32 limit = 64;
    // nested(3) gives [[[]]]. Because 64 brackets pass under max_depth 64 and 65 fail, depth
    // counts every bracket, including the innermost empty array.
    auto nested = [](u32 depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    JSONLimits limits;
    limits.max_depth = limit;
    JSONNode node;
    EXPECT_TRUE(node.parse(nested(limit), nullptr, limits));
    String error;
    EXPECT_FALSE(node.parse(nested(limit + 1), &error, limits));
    EXPECT_TRUE(error.hasSubString("deep")) << error.toStdString();
    // A limit beyond the cap is capped.
    limits.max_depth = 100000000;
    // 2048 passes and 2049 fails, so this requested limit is clamped to 2048 levels.
    EXPECT_TRUE(node.parse(nested(2048), nullptr, limits));
    EXPECT_FALSE(node.parse(nested(2049), nullptr, limits));
    // Far beyond any limit: an error, not a stack overflow.
    EXPECT_FALSE(node.parse(nested(1000000)));
    // Unclosed brackets must also stop at the depth limit rather than only at the end of the text.
    EXPECT_FALSE(node.parse(std::string(1000000, '[')));
    std::string objects;
    for (int i = 0; i < 100000; ++i) {
        objects += "{\"a\":";
    }
    EXPECT_FALSE(node.parse(objects));
}

// Under max_size 10, the 7-character [1,2,3] passes and the 13-character [1,2,3,4,5,6] is refused
// with an error.
TEST(JSONNodeTest, SizeIsLimited) {
    JSONLimits limits;
    limits.max_size = 10;
    JSONNode node;
    EXPECT_TRUE(node.parse("[1,2,3]", nullptr, limits));
    String error;
    EXPECT_FALSE(node.parse("[1,2,3,4,5,6]", &error, limits));
    EXPECT_FALSE(error.empty());
}

// A repeated key overwrites the value but keeps the member at the position where the key first
// appeared. So {"a":1,"b":2,"a":3} yields two members with a at position 0 holding 3. The 40-key
// and 100-key cases repeat this in larger objects.
TEST(JSONNodeTest, DuplicateKeysKeepFirstPositionAndLastValue) {
    const JSONNode small = Parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_EQ(small.childCount(), 2u);
    EXPECT_EQ(small[0].name(), "a");
    EXPECT_EQ(small[0].value(), "3");
    std::string big = "{";
    for (int i = 0; i < 40; ++i) {
        big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    big += "\"k5\":\"again\"}";
    const JSONNode large = Parse(big);
    EXPECT_EQ(large.childCount(), 40u);
    EXPECT_EQ(large[5].value(), "again");
    EXPECT_EQ(large[39].name(), "k39");

    // Containers replace scalars and the other way round, in small and large objects.
    const JSONNode mixed = Parse(R"({"a":[1,2],"b":{"x":1},"a":{"y":[3]},"b":4})");
    ASSERT_EQ(mixed.childCount(), 2u);
    EXPECT_TRUE(mixed["a"].isObject());
    EXPECT_EQ(mixed["a"]["y"][0].value(), "3");
    EXPECT_EQ(mixed["b"].value(), "4");
    // When 4 replaces the object, the object's children are dropped, not kept under the scalar.
    EXPECT_EQ(mixed["b"].childCount(), 0u);
    std::string many = "[{";
    for (int i = 0; i < 100; ++i) {
        many += "\"m" + std::to_string(i) + "\":{\"v\":" + std::to_string(i) + "},";
    }
    many += "\"m70\":[\"last\"],\"m99\":null}]";
    const JSONNode list = Parse(many);
    const JSONNode& object = list[0];
    EXPECT_EQ(object.childCount(), 100u);
    EXPECT_EQ(object[70].name(), "m70");
    EXPECT_EQ(object[70][0].value(), "last");
    // m99 is overwritten by a trailing null and stays at index 99.
    EXPECT_TRUE(object[99].isNull());
    EXPECT_EQ(object[98]["v"].value(), "98");
}

TEST(JSONNodeTest, FilesReadAndWrite) {
    const std::filesystem::path dir = Kavro::Test::MakeTempDir("json");
    const File file(String(dir.string() + "/sub/profile.json"));
    JSONNode root;
    root["version"].setNumber(u64(3));
    root["presets"].append()["name"].setString("Printer");
    // The temp directory is fresh, so this write must create the sub directory itself.
    ASSERT_TRUE(root.write(file));
    const JSONNode back(file);
    EXPECT_EQ(back, root);

    String error;
    JSONNode missing;
    // Reading a missing file fails with an error and leaves the node null.
    EXPECT_FALSE(missing.read(File(String(dir.string() + "/none.json")), &error));
    EXPECT_TRUE(missing.isNull());
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(File(String(dir.string() + "/bad.json")).writeData("{\"name\": "));
    // The constructor taking a File has no error output; a file holding truncated JSON just yields
    // a null node.
    const JSONNode bad(File(String(dir.string() + "/bad.json")));
    EXPECT_TRUE(bad.isNull());
    EXPECT_FALSE(bad.hasNode("name"));
    // A default-constructed File also yields a null node.
    EXPECT_TRUE(JSONNode(File()).isNull());
}

// A document may be a bare scalar, which the root then holds directly. Empty containers are
// written as [] and {} with nothing between the brackets.
TEST(JSONNodeTest, ScalarDocuments) {
    EXPECT_EQ(Parse("42").value(), "42");
    EXPECT_EQ(Parse(" \"text\" ").value(), "text");
    EXPECT_TRUE(Parse("null").isNull());
    EXPECT_EQ(Parse("false").kind(), JSONKind::e_bool);
    EXPECT_EQ(Parse("[]").childCount(), 0u);
    EXPECT_TRUE(Parse("{}").isObject());
    EXPECT_EQ(Parse("[]").toString(), "[]");
    EXPECT_EQ(Parse("{}").toString(), "{}");
}

// The input has 100 rounds of an array inside an object, which makes 200 JSON levels. That checks
// pretty indentation deep down at 2 spaces per level, and that the parser accepts the deep output.
TEST(JSONNodeTest, DeepPrettyOutputReadsBack) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "{\"k\":[";
    }
    text += "1";
    for (int i = 0; i < 100; ++i) {
        text += "]}";
    }
    const JSONNode root = Parse(text);
    const String pretty = root.toString(true);
    EXPECT_EQ(Parse(pretty), root);
    // The innermost value sits 200 levels deep: 400 spaces.
    EXPECT_TRUE(pretty.hasSubString("\n" + std::string(400, ' ') + "1\n"));
}

TEST(JSONNodeTest, ConcurrentParsesAreIndependent) {
    // One thread at a time uses the shared parser workspace; the others get their own.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Six threads each parse 200 documents. When i is divisible by 7, bad has no value and the
    // text must fail; otherwise the parse must succeed and carry that thread's own t and i.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                const std::string text = "{\"thread\":" + std::to_string(t) + ",\"i\":[" +
                                         std::to_string(i) +
                                         ",\"x\"],\"bad\":" + (i % 7 == 0 ? "" : "true") + "}";
                JSONNode node;
                const bool ok = node.parse(text);
                // A failure is counted in any of these cases: bad text accepted, good text
                // refused, or good output holding numbers other than this thread's own.
                if (ok == (i % 7 == 0) || (ok && (node["thread"].value() != String::Number(t) ||
                                                  node["i"][0].value() != String::Number(i)))) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(JSONNodeTest, InvalidUTF8IsWrittenAsReplacement) {
    // r is the three-byte sequence expected in place of each rejected input byte.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"\xff", r},
        {"a\xc3", "a" + r},                   // truncated sequence
        {"\xc3(", r + "("},                   // bad continuation
        {"\xc0\xaf", r + r},                  // overlong
        {"\xe0\x80\xaf", r + r + r},          // overlong, three bytes
        {"\xed\xa0\x80", r + r + r},          // surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\x80x\xbf", r + "x" + r},           // stray continuation bytes
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\x7f", "\x7f"},
    };
    for (const Case& c : cases) {
        const StringView text(c.text.data(), static_cast<u32>(c.text.size()));
        JSONNode root;
        // The invalid bytes appear in a key, an object value and an array element, so all three
        // written paths are checked.
        root[text].setString(text);
        root["list"].append().setString(text);
        for (bool pretty : {false, true}) {
            const String written = root.toString(pretty);
            JSONNode back;
            String error;
            ASSERT_TRUE(back.parse(written, &error)) << error.toStdString();
            ASSERT_EQ(back.childCount(), 2u);
            EXPECT_EQ(back[0].name().toStdString(), c.written);
            EXPECT_EQ(back[0].value().toStdString(), c.written);
            EXPECT_EQ(back["list"][0].value().toStdString(), c.written);
        }
    }
}

// All 32 control bytes, a quote, a backslash and 0x7f are used as key and value. Compact output
// must hold no byte below 0x20 yet parse back to the same text, so each control byte is written as
// an escape; the check lets 0x7f appear raw.
TEST(JSONNodeTest, EveryControlCharacterIsEscaped) {
    std::string all;
    for (int c = 0; c < 0x20; ++c) {
        all += static_cast<char>(c);
    }
    all += "\"\\\x7f";
    const StringView text(all.data(), static_cast<u32>(all.size()));
    JSONNode root;
    root[text].setString(text);
    const String written = root.toString(false);
    for (char c : written) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << written.toStdString();
    }
    const JSONNode back = Parse(written);
    ASSERT_EQ(back.childCount(), 1u);
    EXPECT_EQ(back[0].name().toStdString(), all);
    EXPECT_EQ(back[0].value().toStdString(), all);
}

TEST(JSONNodeTest, NumberTextNextToLookalikeStrings) {
    // Strings and keys that look like numbers must not shift the literal text of the numbers
    // that follow them; numbers beyond double or 64-bit range keep their text too.
    const JSONNode root =
        Parse(R"(["-1", -1, {"-9": 9, "0": 0e0, "k": [ "3", 3.0 ]}, "7", -0.5E+2, true, null,)"
              R"( 18446744073709551616, 1e400, -1E-400, 123456789012345678901234567890.5])");
    ASSERT_EQ(root.childCount(), 11u);
    EXPECT_EQ(root[0].kind(), JSONKind::e_string);
    EXPECT_EQ(root[1].value(), "-1");
    EXPECT_EQ(root[1].kind(), JSONKind::e_number);
    EXPECT_EQ(root[2]["-9"].value(), "9");
    // 0e0 keeps its text rather than being normalized to 0.
    EXPECT_EQ(root[2]["0"].value(), "0e0");
    EXPECT_EQ(root[2]["k"][0].kind(), JSONKind::e_string);
    EXPECT_EQ(root[2]["k"][1].value(), "3.0");
    EXPECT_EQ(root[3].value(), "7");
    EXPECT_EQ(root[4].value(), "-0.5E+2");
    // One past the 64-bit unsigned maximum, 1e400 beyond double range and -1E-400 below its
    // precision all keep their literal text.
    EXPECT_EQ(root[7].value(), "18446744073709551616");
    EXPECT_EQ(root[8].value(), "1e400");
    EXPECT_EQ(root[9].value(), "-1E-400");
    EXPECT_EQ(root[10].value(), "123456789012345678901234567890.5");
    EXPECT_EQ(Parse("-12.5e-3").value(), "-12.5e-3");
    EXPECT_EQ(Parse("1e400").value(), "1e400");
}

// The source of each assignment lives inside the tree that the assignment replaces, and both the
// move form and the copy form must still produce the subtree.
TEST(JSONNodeTest, AssigningADescendantToItsAncestor) {
    JSONNode root = Parse(R"({"a":{"b":[1,{"c":"deep"}]},"z":2})");
    root = std::move(root["a"]);
    EXPECT_EQ(root.toString(false), R"({"b":[1,{"c":"deep"}]})");
    root = root["b"][1];
    EXPECT_EQ(root.toString(false), R"({"c":"deep"})");
    root["list"].append(Parse("[[1],[2]]"));
    root["list"] = std::move(root["list"][0][1]);  // takes the name too, as every assignment
    ASSERT_EQ(root.childCount(), 2u);
    // The list member, at index 1 after c, now holds [2].
    EXPECT_EQ(root[1].toString(false), "[2]");
}
