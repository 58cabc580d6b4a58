/*
 * Tests for the profile-value helpers: walking an "inherits" chain through a name table to find a
 * key, flattening nested JSON values into comma-joined text, reading the first array element,
 * exact word comparison, and parsing "XxY" area points. Each inheritance test first fills a Folder
 * with parsed profiles and only then calls build, which registers every profile by its "name" and
 * returns the first one added as the starting profile. FindInheritedValue then takes that profile,
 * the table and a key, and returns the node it found or null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"

using namespace Kavro;
using Access = PrintProfileCatalogTestAccess;

namespace {

// A parse error is reported as a test failure, but the node is returned anyway, so later
// expectations still run against whatever the parser produced.
JSONNode Parse(const std::string& text) {
    String error;
    JSONNode node = JSONNode::FromText(text, &error);
    EXPECT_TRUE(error.empty()) << error.toStdString();
    return node;
}

// Profiles by name, as a folder parse builds them.
struct Folder {
    // Owns the parsed profiles; the table holds pointers into this vector.
    std::vector<JSONNode> nodes;
    PrintProfileCatalog::NameTable table;

    // Call only before build: a later push_back may reallocate the vector and leave the table's
    // pointers dangling.
    void add(const std::string& text) { nodes.push_back(Parse(text)); }
    // Must be called on the Folder's final object, for example after Chain has returned it, so
    // that the stored addresses point at the nodes that are actually kept.
    const JSONNode& build() {
        for (const JSONNode& node : nodes) {
            table.insert(node["name"].valueText(), &node);
        }
        return nodes.front();
    }
};

// A chain p0 -> p1 -> ... -> p<parents>, where only the last holds "deep".
Folder Chain(int parents) {
    Folder folder;
    // Builds parents + 1 profiles, so Chain(2) gives p0 inherits p1, p1 inherits p2, and only p2
    // holds "deep".
    for (int i = 0; i <= parents; ++i) {
        std::string text = "{\"name\": \"p" + std::to_string(i) + "\"";
        if (i < parents) {
            text += ", \"inherits\": \"p" + std::to_string(i + 1) + "\"";
        } else {
            text += ", \"deep\": \"found\"";
        }
        folder.add(text + "}");
    }
    return folder;
}

}  // namespace

// Sixteen parents above p0 are still searched, but a seventeenth is not: the lookup stops at its
// depth limit and returns null instead of reaching p17.
TEST(OrcaProfileValuesTest, InheritedValueFollowsTheChainUpToSixteenParents) {
    Folder sixteen = Chain(16);
    const JSONNode* found = Access::FindInheritedValue(sixteen.build(), sixteen.table, "deep");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueText(), "found");

    Folder seventeen = Chain(17);
    EXPECT_EQ(Access::FindInheritedValue(seventeen.build(), seventeen.table, "deep"), nullptr);
}

TEST(OrcaProfileValuesTest, OwnKeyWinsAndParentNamesMatchExactly) {
    struct Case {
        const char* inherits;
        const char* expected;  // null: absent
    };
    const Case cases[] = {
        {"base", "parent"},
        {"Base", nullptr},   // letter case differs
        {"base ", nullptr},  // trailing space
        {"missing", nullptr},
    };
    for (const Case& c : cases) {
        Folder folder;
        // The child's "own" is an empty array, while base holds a string for the same key.
        folder.add(std::string("{\"name\": \"child\", \"inherits\": \"") + c.inherits +
                   "\", \"own\": []}");
        folder.add(R"({"name": "base", "key": "parent", "own": "parent's"})");
        const JSONNode& child = folder.build();
        // The parent's value is found only when "inherits" equals the parent's name byte for byte.
        // A near match, like a different letter case or a trailing space, counts as a missing
        // parent and gives null.
        const JSONNode* key = Access::FindInheritedValue(child, folder.table, "key");
        if (c.expected) {
            ASSERT_NE(key, nullptr) << c.inherits;
            EXPECT_EQ(key->valueText(), c.expected);
        } else {
            EXPECT_EQ(key, nullptr) << c.inherits;
        }
        // The child's own (empty) value always wins.
        const JSONNode* own = Access::FindInheritedValue(child, folder.table, "own");
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->isArray());
    }
}

TEST(OrcaProfileValuesTest, CycleEndsAtTheDepthLimit) {
    Folder folder;
    folder.add(R"({"name": "a", "inherits": "b"})");
    folder.add(R"({"name": "b", "inherits": "a", "held": "by b"})");
    const JSONNode& a = folder.build();
    // a and b inherit from each other, so a key held by neither would loop forever. The depth
    // limit ends the walk with null, while a key held by b is still found on the first step.
    EXPECT_EQ(Access::FindInheritedValue(a, folder.table, "absent"), nullptr);
    const JSONNode* held = Access::FindInheritedValue(a, folder.table, "held");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->valueText(), "by b");
}

TEST(OrcaProfileValuesTest, FlattenJoinsNestedValuesWithCommas) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(["0.4", "0.6"])", "0.4,0.6"},
        {R"([["a", "b"], ["c"]])", "a,b,c"},
        {R"({"x": 1, "y": {"z": true}})", "1,true"},
        {R"([1, false])", "1,false"},
        {R"([])", ""},
        {R"("plain, text")", "plain, text"},
        {R"([[], "x"])", ",x"},
    };
    // Values are flattened depth first: object values are joined without their keys, booleans
    // become true or false, and a scalar string is returned as it is, commas included. An empty
    // nested array adds an empty element, which is why [[], "x"] gives ",x".
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(Access::FlattenProfileValue(Parse(json)), expected) << json;
    }
}

TEST(OrcaProfileValuesTest, FirstElementTextAndWords) {
    EXPECT_EQ(Access::FirstElementText(Parse(R"(["0.35", "0.4"])")), "0.35");
    // Both a non-array and an empty array give empty text rather than failing.
    EXPECT_EQ(Access::FirstElementText(Parse(R"("0.4")")), "");  // not an array
    EXPECT_EQ(Access::FirstElementText(Parse(R"([])")), "");
    // Comparison is exact: letter case and trailing spaces both make words differ, and two empty
    // words are equal.
    EXPECT_TRUE(Access::EqualsWord("machine", "machine"));
    EXPECT_FALSE(Access::EqualsWord("Machine", "machine"));
    EXPECT_FALSE(Access::EqualsWord("machine ", "machine"));
    EXPECT_TRUE(Access::EqualsWord("", ""));
    EXPECT_FALSE(Access::EqualsWord("", "machine"));
}

TEST(OrcaProfileValuesTest, AreaPoints) {
    struct Case {
        const char* text;
        bool ok;
        double x, y;
    };
    const Case cases[] = {
        {"0x0", true, 0, 0},   {"220x220", true, 220, 220}, {"-138x0", true, -138, 0},
        {"x220", false, 7, 7}, {"220x", false, 7, 7},       {"220X220", false, 7, 7},
        {"220", false, 7, 7},
    };
    for (const Case& c : cases) {
        // The sentinel 7 shows that a rejected text leaves both outputs untouched. The separator
        // must be a lowercase x with a number on each side, and negative numbers are accepted.
        double x = 7, y = 7;
        EXPECT_EQ(Access::ParseAreaPoint(c.text, x, y), c.ok) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
    }
    double x = 0, y = 0;
    EXPECT_TRUE(Access::ParseAreaPoint("axb", x, y));  // parts that are not numbers give NaN
    EXPECT_TRUE(std::isnan(x) && std::isnan(y));
}
