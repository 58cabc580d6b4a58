/*
 * Tests GenericOptionGroup, which keeps its options in insertion order with lookup by name. Adding
 * under a taken name replaces in place, and removal keeps the order and the lookup in step. It
 * also checks that copying a group copies each option's value but none of its listeners, and how a
 * dropdown's current value is shown through its choice labels.
 */
#include <gtest/gtest.h>

#include "Plintor/GenericOption.h"

using namespace Kavro;

TEST(GenericOptionTest, GroupKeepsNamesAndMapInStep) {
    GenericOptionGroup group("Size", "size");
    group.addOption(
        GenericOption("a", GenericOptionKind::e_number, GenericValueType::e_number, "1"));
    group.addOption(GenericOption("b", GenericOptionKind::e_text, GenericValueType::e_string, "x"));
    // A taken name replaces the option in its place.
    group.addOption(
        GenericOption("a", GenericOptionKind::e_number, GenericValueType::e_number, "2"));
    ASSERT_EQ(group.size(), 2u);
    // The order stays a, b after the replacement, and the lookup returns the new value 2.
    EXPECT_EQ(group.optionNames()[0].view(), "a");
    EXPECT_EQ(group.option("a")->value.view(), "2");
    EXPECT_TRUE(group.removeOption("a"));
    // Removing a name that is gone returns false and changes nothing.
    EXPECT_FALSE(group.removeOption("a"));
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group.optionNames()[0].view(), "b");
    EXPECT_EQ(group.option("a"), nullptr);
}

TEST(GenericOptionTest, CopiesAreDeepAndCarryNoListeners) {
    GenericOptionGroup group("G", "g");
    GenericOption& a = group.addOption(
        GenericOption("a", GenericOptionKind::e_number, GenericValueType::e_number, "1"));
    int told = 0;
    a.addListener([&] { ++told; });
    // Copies each option; the copy has no listeners, so refreshing the copy does not reach told,
    // while the original still does.
    GenericOptionGroup copy = group;
    copy.option("a")->value = "5";
    copy.option("a")->refreshListeners();
    EXPECT_EQ(told, 0);
    EXPECT_EQ(group.option("a")->value.view(), "1");
    EXPECT_EQ(copy.option("a")->listenerCount(), 0u);
    a.refreshListeners();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(copy.option("a")->sameAs(a));
    copy.option("a")->value = "1";
    // sameAs is true again once the values match, even though a has one listener and the copy
    // none.
    EXPECT_TRUE(copy.option("a")->sameAs(a));
}

TEST(GenericOptionTest, ChoiceLabels) {
    GenericOption option("s", GenericOptionKind::e_dropdown, GenericValueType::e_number, "20");
    option.choices.push_back({"10", "S"});
    option.choices.push_back({"20", "M"});
    option.choices.push_back({"30", ""});
    // The label of the choice whose value matches, here 20.
    EXPECT_EQ(option.valueLabel(), "M");
    option.value = "30";
    // A choice with an empty label shows its value, and so does a value with no matching choice.
    EXPECT_EQ(option.valueLabel(), "30");
    option.value = "40";
    EXPECT_EQ(option.valueLabel(), "40");
}
