/*
 * Tests Dictionary and HashSet: first-insert-wins insertion, overwriting with set, lookup by
 * StringView, C string and std::string, erasing among many keys, the load factor bound, and keys
 * with high bytes.
 */
#include <gtest/gtest.h>

#include "Plintor/Dictionary.h"

using namespace Kavro;

TEST(DictionaryTest, FirstInsertWins) {
    Dictionary<String, int> d;
    // insert reports whether the key was new and never overwrites, while set does overwrite.
    EXPECT_TRUE(d.insert(String("key"), 1).second);
    EXPECT_FALSE(d.insert(String("key"), 2).second);
    EXPECT_EQ(*d.get(StringView("key")), 1);
    d.set(String("key"), 3);
    EXPECT_EQ(*d.get("key"), 3);
    EXPECT_EQ(d.get("missing"), nullptr);
}

TEST(DictionaryTest, ManyKeysAndErase) {
    Dictionary<String, u32> d;
    for (u32 i = 0; i < 10000; ++i) {
        d.insert(String("k") + String::Number(i), i);
    }
    EXPECT_EQ(d.size(), 10000u);
    // With the default maximum load factor, 10000 keys leave at least twice as many buckets.
    EXPECT_LE(float(d.size()) / float(d.bucketCount()), 0.5f);
    for (u32 i = 0; i < 10000; i += 2) {
        EXPECT_EQ(d.erase(String("k") + String::Number(i)), 1u);
    }
    for (u32 i = 0; i < 10000; ++i) {
        EXPECT_EQ(d.contains(String("k") + String::Number(i)), i % 2 == 1) << i;
    }
}

TEST(DictionaryTest, HighBytesAndHeterogeneousLookup) {
    // The constructor argument sets the maximum load factor.
    Dictionary<String, int> d(0.9f);
    // Bytes above 0x7F are negative where char is signed, and the key must still be found through
    // StringView and std::string.
    const char key[] = {'k', static_cast<char>(0xFF), static_cast<char>(0x80), 0};
    d.insert(String(key), 7);
    EXPECT_FLOAT_EQ(d.maxLoadFactor(), 0.9f);
    EXPECT_EQ(*d.get(StringView(key)), 7);
    EXPECT_TRUE(d.contains(std::string(key)));
}

TEST(DictionaryTest, HashSet) {
    HashSet<String> s;
    EXPECT_TRUE(s.insert(String("a")));
    // A duplicate insert into a HashSet returns false.
    EXPECT_FALSE(s.insert(String("a")));
    EXPECT_TRUE(s.contains(StringView("a")));
    for (int i = 0; i < 100; ++i) {
        s.insert(String::Number(i));
    }
    for (int i = 0; i < 100; i += 3) {
        s.erase(String::Number(i));
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(s.contains(String::Number(i)), i % 3 != 0);
    }
}
