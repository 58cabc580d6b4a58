/*
 * Checks the text tables of the print enums through PrintEnumText and the free and StringStream
 * helpers built on it. ExpectTable takes the full table of one enum as rows of value, serial name
 * and display name, and checks the row count, the conversion in both directions, strict and loose
 * name matching, display-name setting with its translation id, and appending to a string. It also
 * checks that a value beyond the table appends nothing and leaves a display untouched, yet still
 * parses back from its number. The remaining tests cover numeric fallback in Parse, texts whose
 * hash equals a real name's hash, case-sensitive loose matching, and how the StringStream helpers
 * fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Beadline/PrintEnums.h"

using namespace Kavro;

namespace {

// One table entry: the enum's numeric value, its serial name with the "e_" prefix, and its
// untranslated display text.
struct Row {
    u32 value;
    const char* serial;
    const char* display;
};

template <class E>
void ExpectTable(const std::vector<Row>& rows) {
    // Rows must list every entry, because Count is checked first and a missing row fails the whole
    // table.
    ASSERT_EQ(PrintEnumText<E>::Count(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serial);
        // The enum value is built from the row's number, so rows must be given in the enum's own
        // numbering.
        const E value = static_cast<E>(row.value);
        EXPECT_EQ(PrintEnumText<E>::SerialName(value), StringView(row.serial));
        EXPECT_EQ(PrintEnumText<E>::DisplayName(value), StringView(row.display));
        EXPECT_EQ(PrintEnumText<E>::FromSerialName(row.serial), value);
        EXPECT_EQ(PrintEnumText<E>::Parse(row.serial), value);
        // Without the prefix only the loose (settings JSON) match accepts it.
        const StringView bare = StringView(row.serial).substr(2);
        EXPECT_EQ(PrintEnumText<E>::FromSerialNameLoose(bare), value);
        EXPECT_EQ(PrintEnumText<E>::FromSerialNameLoose(row.serial), value);
        EXPECT_FALSE(PrintEnumText<E>::FromSerialName(bare).has_value());

        TranslatedString display;
        // The display gets both the display text and the id that Translator::DefaultID derives
        // from that text.
        SetDisplayName(value, display);
        EXPECT_EQ(display.text(), StringView(row.display));
        EXPECT_EQ(display.id(), Translator::DefaultID(row.display));

        String out("x");
        // Appends to the existing contents instead of replacing them, hence the "x" prefix in the
        // expected result.
        AppendSerialName(out, value);
        EXPECT_EQ(out, String("x") + row.serial);
    }
    // Outside the table: nothing appended, display unchanged, the number still parses.
    const E outside = static_cast<E>(rows.size() + 3);
    String out("keep");
    AppendSerialName(out, outside);
    EXPECT_EQ(out, "keep");
    TranslatedString display = TR("Unchanged");
    SetDisplayName(outside, display);
    EXPECT_EQ(display.text(), "Unchanged");
    // Parse does not range-check numbers, so the out-of-table value rows.size() + 3 still comes
    // back from its decimal text.
    EXPECT_EQ(PrintEnumText<E>::Parse(String::Number(u32(rows.size() + 3))), outside);
}

}  // namespace

// Values follow declaration order, so changing the order of the enum means changing these rows
// too.
TEST(PrintEnumsTest, InfillPatternTable) {
    ExpectTable<InfillPattern>({{0, "e_grid", "Grid"},
                                {1, "e_lines", "Lines"},
                                {2, "e_triangles", "Triangles"},
                                {3, "e_cubic", "Cubic"},
                                {4, "e_gyroid", "Gyroid"},
                                {5, "e_concentric", "Concentric"},
                                {6, "e_zigzag", "Zigzag"}});
}

TEST(PrintEnumsTest, SupportPatternTable) {
    ExpectTable<SupportPattern>({{0, "e_grid", "Grid"},
                                 {1, "e_lines", "Lines"},
                                 {2, "e_zigzag", "Zigzag"},
                                 {3, "e_triangles", "Triangles"},
                                 {4, "e_concentric", "Concentric"}});
}

TEST(PrintEnumsTest, SupportTypeTable) {
    ExpectTable<SupportType>({{0, "e_everywhere", "Everywhere"},
                              {1, "e_buildplate", "Touching Build Plate"},
                              {2, "e_tree", "Tree"},
                              {3, "e_tree_organic", "Tree (Organic)"}});
}

TEST(PrintEnumsTest, AdhesionTypeTable) {
    ExpectTable<AdhesionType>({{0, "e_none", "None"},
                               {1, "e_skirt", "Skirt"},
                               {2, "e_brim", "Brim"},
                               {3, "e_raft", "Raft"}});
}

TEST(PrintEnumsTest, SeamPositionTable) {
    ExpectTable<SeamPosition>({{0, "e_aligned", "Aligned"},
                               {1, "e_nearest", "Nearest"},
                               {2, "e_random", "Random"},
                               {3, "e_rear", "Rear"},
                               {4, "e_sharpest_corner", "Sharpest Corner"},
                               {5, "e_scarf", "Scarf"}});
}

TEST(PrintEnumsTest, MaterialTypeTable) {
    ExpectTable<MaterialType>({{0, "e_pla", "PLA"},
                               {1, "e_petg", "PETG"},
                               {2, "e_abs", "ABS"},
                               {3, "e_tpu", "TPU"},
                               {4, "e_nylon", "Nylon"},
                               {5, "e_pc", "PC"},
                               {6, "e_other", "Other"}});
}

TEST(PrintEnumsTest, SameNameDiffersBetweenPatternEnums) {
    // Each enum has its own table, so one serial name maps to that name's position in each enum:
    // e_zigzag is 6 in InfillPattern but 2 in SupportPattern.
    EXPECT_EQ(PrintEnumText<InfillPattern>::Parse("e_zigzag"), InfillPattern(6));
    EXPECT_EQ(PrintEnumText<SupportPattern>::Parse("e_zigzag"), SupportPattern(2));
    EXPECT_EQ(PrintEnumText<InfillPattern>::Parse("e_triangles"), InfillPattern(2));
    EXPECT_EQ(PrintEnumText<SupportPattern>::Parse("e_triangles"), SupportPattern(3));
}

TEST(PrintEnumsTest, ParseFallsBackToNumbers) {
    struct Case {
        const char* text;
        std::optional<u32> expected;
    };
    // A number may carry spaces around it, but a name must match exactly, so "e_rear " is
    // rejected. Only whole decimals within u32 are accepted: 4294967295 parses and 4294967296
    // overflows. Minus signs, fractions, "nan", other letter cases and the bare name without its
    // prefix all fail.
    const Case cases[] = {
        {"3", 3u},          {" 3 ", 3u},    {"42", 42u},  {"4294967295", 0xFFFFFFFFu},
        {"4294967296", {}}, {"-1", {}},     {"nan", {}},  {"2.5", {}},
        {"e_Rear", {}},     {"E_REAR", {}}, {"rear", {}}, {"", {}},
        {"e_rear ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = PrintEnumText<SeamPosition>::Parse(c.text);
        // has_value is compared first, so a wrong outcome stops the case before the parsed value
        // is dereferenced.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(static_cast<u32>(*parsed), *c.expected);
        }
    }
}

TEST(PrintEnumsTest, TextsWhoseHashCollidesWithANameAreNotThatName) {
    // djb2 collisions: raising one byte by 1 and lowering the next by 33 keeps the hash.
    struct Case {
        StringView colliding;
        StringView name;
    };
    const Case cases[] = {{"e_grjC", "e_grid"}, {"e_nooD", "e_none"}, {"e_rebQ", "e_rear"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colliding.data());
        // Guards the cases themselves: each pair really must share a hash, or the lookups below
        // would prove nothing.
        ASSERT_EQ(c.colliding.hash(), c.name.hash());
    }
    // The lookup compares the full text after matching the hash, so a text with the same hash is
    // still rejected.
    EXPECT_FALSE(PrintEnumText<InfillPattern>::Parse("e_grjC").has_value());
    EXPECT_FALSE(PrintEnumText<AdhesionType>::Parse("e_nooD").has_value());
    SeamPosition seam = SeamPosition::e_scarf;
    // When fromString fails, the output keeps its previous value.
    EXPECT_FALSE(StringStream<SeamPosition>::fromString("e_rebQ", seam));
    EXPECT_EQ(seam, SeamPosition::e_scarf);
}

TEST(PrintEnumsTest, LooseMatchIsCaseSensitive) {
    // The loose match accepts the name with or without "e_", but not another letter case, empty
    // text or a number, so it has no numeric fallback.
    EXPECT_EQ(PrintEnumText<AdhesionType>::FromSerialNameLoose("brim"), AdhesionType::e_brim);
    EXPECT_FALSE(PrintEnumText<AdhesionType>::FromSerialNameLoose("Brim").has_value());
    EXPECT_FALSE(PrintEnumText<AdhesionType>::FromSerialNameLoose("e_Brim").has_value());
    EXPECT_FALSE(PrintEnumText<AdhesionType>::FromSerialNameLoose("").has_value());
    EXPECT_FALSE(PrintEnumText<AdhesionType>::FromSerialNameLoose("2").has_value());
}

TEST(PrintEnumsTest, StringStreamSpecialisations) {
    String out;
    StringStream<SupportType>::toString(out, SupportType::e_tree_organic);
    EXPECT_EQ(out, "e_tree_organic");
    // A value beyond the table gives empty text rather than a number.
    EXPECT_EQ(StringStream<SupportType>::toString(SupportType(7)), "");

    SeamPosition seam = SeamPosition::e_scarf;
    EXPECT_TRUE(StringStream<SeamPosition>::fromString("3", seam));
    EXPECT_EQ(seam, SeamPosition::e_rear);
    EXPECT_FALSE(StringStream<SeamPosition>::fromString("sideways", seam));
    EXPECT_EQ(seam, SeamPosition::e_rear);
    // The overload without an output returns the zero value of the enum when parsing fails.
    EXPECT_EQ(StringStream<SeamPosition>::fromString("sideways"), SeamPosition(0));
    EXPECT_EQ(StringStream<InfillPattern>::fromString("e_gyroid"), InfillPattern::e_gyroid);

    TranslatedString display;
    StringStream<AdhesionType>::toDisplayString(AdhesionType::e_raft, display);
    EXPECT_EQ(display.text(), "Raft");
    // SupportType(7) is beyond the table, so the display keeps "Raft" from the earlier call.
    StringStream<SupportType>::toDisplayString(SupportType(7), display);
    EXPECT_EQ(display.text(), "Raft");
    StringStream<MaterialType>::toDisplayString(MaterialType::e_nylon, display);
    EXPECT_EQ(display.text(), "Nylon");
}
