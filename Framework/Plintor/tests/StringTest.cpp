/*
 * Tests String, the shared capacity rule GrowCapacity and the hash of StringView. Text of up to
 * kInlineCapacity bytes, 14 in these cases, is kept inside the object, longer text goes to heap
 * storage, and an empty String points at the shared g_shared_empty_text without allocating.
 * Assignment keeps storage that is large enough; growing by one byte past the capacity takes
 * GrowCapacity, and a larger jump allocates exactly. Appends and assignments from views into a
 * string's own storage must come out right even when that storage moves.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "Plintor/Buffer.h"
#include "Plintor/String.h"

using namespace Kavro;

TEST(StringTest, CapacityRuleTable) {
    struct Case {
        u64 old_capacity, request, expected;
    };
    // The rows fix results rather than a formula: from 0 a request of 5 gets 64, 255 → 512 and
    // 5000 → 8192 reach a power of two, while 256 → 384 grows by half.
    const Case cases[] = {
        {0, 5, 64},
        {64, 65, 128},
        {300, 301, 512},
        {5000, 5001, 8192},
        {255, 256, 512},
        {256, 257, 384},
        {0x10000, 0x10001, 0x20000},
        {0x200000, 0x200001, 0x400000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GrowCapacity(c.old_capacity, c.request, 1), c.expected)
            << c.old_capacity << " -> " << c.request;
    }
    // Elements of 16 bytes: 8 more elements at least, rounded to 64 bytes.
    EXPECT_EQ(GrowCapacity(0, 1, 16), 8u);
    // 8 elements of 16 bytes are 128 bytes; one more grows to 16 elements, or 256 bytes.
    EXPECT_EQ(GrowCapacity(8, 9, 16), 16u);
}

TEST(StringTest, HugeRequestsFailCleanly) {
    // 2^40 one-byte elements, and 0xFFFFFFFF elements of 16 bytes (about 2^36 bytes), both throw
    // std::length_error instead of returning a capacity; CheckedCapacity alone throws at 2^33 as
    // well.
    EXPECT_THROW(GrowCapacity(0, u64(1) << 40, 1), std::length_error);
    EXPECT_THROW(GrowCapacity(0, 0xFFFFFFFFu, 16), std::length_error);
    EXPECT_THROW(CheckedCapacity(u64(1) << 33), std::length_error);
}

TEST(StringTest, DefaultPointsToSharedEmptyText) {
    String a;
    String b;
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    // Every empty default String shares one address, so two of them have equal data() pointers.
    EXPECT_EQ(a.data(), g_shared_empty_text);
    EXPECT_EQ(a.data(), b.data());
    EXPECT_STREQ(a.c_str(), "");
    String moved("abc");
    String target(std::move(moved));
    // A moved-from String falls back to the shared empty text.
    EXPECT_EQ(moved.data(), g_shared_empty_text);
    EXPECT_EQ(target, "abc");
    // setCapacity(0) also returns to the shared empty text.
    a.setCapacity(0);
    EXPECT_EQ(a.data(), g_shared_empty_text);
}

TEST(StringTest, AssignTakesRuleForOneMoreByteAndExactOtherwise) {
    // Beyond the inline limit: one byte past the capacity takes the rule, more is exact.
    String twenty;
    // 20 bytes exceed the 14-byte inline limit, and from an empty string that is more than one
    // byte past the capacity, so the capacity is exactly 20.
    twenty = "0123456789abcdefghij";
    EXPECT_FALSE(twenty.isInline());
    EXPECT_EQ(twenty.capacity(), 20u);
    EXPECT_EQ(twenty.c_str()[20], '\0');
    // Shorter text keeps the storage.
    twenty = "ab";
    EXPECT_EQ(twenty.capacity(), 20u);
    EXPECT_FALSE(twenty.isInline());
    EXPECT_STREQ(twenty.c_str(), "ab");
    // 21 bytes are one past the capacity of 20, so GrowCapacity decides and gives 64.
    twenty = "0123456789abcdefghijk";
    EXPECT_EQ(twenty.capacity(), 64u);
    String exact;
    // 36 bytes assigned to an empty String are sized exactly, giving capacity 36.
    exact = "0123456789abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(exact.capacity(), 36u);
}

TEST(StringTest, ShortTextsStayInsideTheObject) {
    const std::string limit(String::kInlineCapacity, 'a');
    const std::string over(String::kInlineCapacity + 1, 'b');
    // Exactly kInlineCapacity bytes still fit inline, with the terminator at index
    // kInlineCapacity.
    String a(limit);
    EXPECT_TRUE(a.isInline());
    EXPECT_EQ(a.size(), String::kInlineCapacity);
    EXPECT_EQ(a.capacity(), String::kInlineCapacity);
    EXPECT_EQ(a.c_str()[String::kInlineCapacity], '\0');
    EXPECT_EQ(a, limit);
    String b(over);
    EXPECT_FALSE(b.isInline());
    // One byte over the limit, built from scratch, is sized exactly.
    EXPECT_EQ(b.capacity(), String::kInlineCapacity + 1);

    // Growing past the limit moves the text to the heap by the rule; the copy of a short heap
    // text is inline again.
    String c("0123456789");
    c.append("abcd");
    EXPECT_TRUE(c.isInline());
    c.append('e');
    EXPECT_FALSE(c.isInline());
    EXPECT_EQ(c, "0123456789abcde");
    EXPECT_EQ(c.capacity(), 64u);
    c = "xy";
    EXPECT_FALSE(c.isInline());  // keeps its storage
    // The copy takes a fresh layout, so a short text held in heap storage is inline again in d.
    const String d(c);
    EXPECT_TRUE(d.isInline());
    EXPECT_EQ(d, "xy");

    // Swaps and moves between the two forms.
    String e("short");
    String f(over);
    // Swap between an inline and a heap String; each must then hold the other's text and f keeps
    // the inline form.
    e.swap(f);
    EXPECT_EQ(e, over);
    EXPECT_EQ(f, "short");
    EXPECT_TRUE(f.isInline());
    String g(std::move(f));
    EXPECT_EQ(g, "short");
    EXPECT_EQ(f.data(), g_shared_empty_text);
    // Move assignment hands over the heap text and leaves e empty.
    g = std::move(e);
    EXPECT_EQ(g, over);
    EXPECT_TRUE(e.empty());
    g = String("x");
    EXPECT_TRUE(g.isInline());
    EXPECT_EQ(g, "x");

    // Self-append across the limit, from inline and from the shared empty text.
    String h("abcdefgh");
    // h doubles from 8 to 16 bytes, past the 14-byte limit, so the append reads its own bytes
    // while they move to the heap.
    h.append(h);
    EXPECT_EQ(h, "abcdefghabcdefgh");
    String i("abc");
    i.append(i);
    EXPECT_TRUE(i.isInline());
    EXPECT_EQ(i, "abcabc");
    // substr(1, 2) of "abcabc" is "bc", a view into i itself.
    i.append(i.substr(1, 2));
    EXPECT_EQ(i, "abcabcbc");

    // Resize, reserve and exact capacities on both sides of the limit.
    String j("ab");
    // 14 bytes fill the inline space exactly; resizing to 20 moves to the heap and fills the new
    // bytes with '-', and shrinking to 1 must rewrite the terminator.
    j.resize(String::kInlineCapacity, '.');
    EXPECT_TRUE(j.isInline());
    EXPECT_EQ(j, "ab............");
    j.resize(20, '-');
    EXPECT_EQ(j, "ab............------");
    j.resize(1);
    EXPECT_STREQ(j.c_str(), "a");
    String k("abc");
    k.reserve(100);
    EXPECT_FALSE(k.isInline());
    EXPECT_EQ(k.capacity(), 100u);
    EXPECT_EQ(k, "abc");
    String l;
    // An empty String given capacity 3; the 6-byte text assigned next still fits within 14, so it
    // goes inline.
    l.setCapacity(3);
    EXPECT_EQ(l.capacity(), 3u);
    l = "abcdef";
    EXPECT_TRUE(l.isInline());
    EXPECT_EQ(l, "abcdef");
    l.setCapacity(0);
    EXPECT_EQ(l.data(), g_shared_empty_text);

    // Elements keep their texts when the list moves them.
    Buffer<String> list;
    // Lengths 0 to 19 mix empty, inline and heap strings, and each must read back intact after 100
    // additions have grown the list.
    for (int n = 0; n < 100; ++n) {
        list.add(String(std::string(size_t(n % 20), char('a' + n % 26))));
    }
    for (int n = 0; n < 100; ++n) {
        EXPECT_EQ(list[u32(n)], std::string(size_t(n % 20), char('a' + n % 26)));
    }
}

TEST(StringTest, AppendGrowsAndStaysTerminated) {
    String s;
    // 1000 appends of 2 bytes run through several growth steps, and the terminator must follow
    // each one.
    for (int i = 0; i < 1000; ++i) {
        s.append("ab");
    }
    EXPECT_EQ(s.size(), 2000u);
    EXPECT_EQ(s.c_str()[2000], '\0');
    EXPECT_GE(s.capacity(), 2000u);
    s += 'c';
    EXPECT_TRUE(s.endsWith("bc"));
}

TEST(StringTest, AliasingIsSafe) {
    String s("hello");
    s.append(s);
    EXPECT_EQ(s, "hellohello");
    String t("abcdefghij");
    t = t.substr(2, 3);
    EXPECT_EQ(t, "cde");
    String u("0123456789");
    u.append(u.substr(5));  // view into own storage that reallocates
    EXPECT_EQ(u, "012345678956789");
    String v("x");
    // Self-assignment must keep the text.
    v = v;
    EXPECT_EQ(v, "x");
    String w;
    // Each pass appends w's own view, doubling it from 2 bytes to 256 after 8 passes.
    for (int i = 0; i < 8; ++i) {
        w.append(w.empty() ? StringView("ab") : w.view());
    }
    EXPECT_EQ(w.size(), 256u);
}

TEST(StringTest, SearchSplitReplace) {
    const String s("Alpha,Beta,,Gamma");
    // In "Alpha,Beta,,Gamma" Beta starts at 6 and the last comma is at 11; a true third argument
    // ignores case.
    EXPECT_EQ(s.indexOf("Beta"), 6u);
    EXPECT_EQ(s.indexOf("beta"), String::npos);
    EXPECT_EQ(s.indexOf("beta", 0, true), 6u);
    EXPECT_TRUE(s.hasSubString("GAMMA", true));
    // Starting at 1 skips the only match of "Alpha", at 0.
    EXPECT_FALSE(s.hasSubString("Alpha", false, 1));
    EXPECT_EQ(s.lastIndexOf(','), 11u);
    // split keeps empty pieces by default (Alpha, Beta, "", Gamma); passing false drops the empty
    // one and leaves 3.
    const auto parts = s.split(',');
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2], "");
    EXPECT_EQ(s.split(',', false).size(), 3u);
    String r("[name] and [name]");
    // replace returns how many matches it replaced.
    EXPECT_EQ(r.replace("[name]", "Bob"), 2u);
    EXPECT_EQ(r, "Bob and Bob");
    EXPECT_EQ(String("  x y \n").trimmed(), "x y");
    // A start past the end gives an empty view.
    EXPECT_EQ(StringView("abc").substr(5), "");
    EXPECT_EQ(String::Number(0.1), "0.1");
    EXPECT_EQ(String::Number(i64(-42)), "-42");
}

TEST(StringTest, HashIsDjb2WithSignedBytes) {
    // 5381 * 33 + 'a'
    EXPECT_EQ(StringView("a").hash(), 5381ull * 33 + 97);
    // A byte of 0x80 and above counts as negative.
    const char high[] = {static_cast<char>(0xC3), static_cast<char>(0xA9), 0};
    u64 expected = 5381;
    // As a signed char, 0xC3 is -61 and 0xA9 is -87; each is sign-extended to 64 bits before
    // adding, and the sum wraps modulo 2^64.
    expected = expected * 33 + static_cast<u64>(i64(-61));
    expected = expected * 33 + static_cast<u64>(i64(-87));
    EXPECT_EQ(StringView(high).hash(), expected);
    // Hashing stops at the first zero byte.
    EXPECT_EQ(StringView("ab\0cd", 5).hash(), StringView("ab").hash());
}

TEST(StringTest, HashMatchesTheBytewiseDefinition) {
    // Reference version: start at 5381, multiply by 33 and add each byte sign-extended through
    // signed char, stopping at the first zero byte.
    const auto reference = [](const std::string& text) {
        u64 hash = 5381;
        for (char c : text) {
            if (c == '\0') {
                break;
            }
            hash = hash * 33 + static_cast<u64>(static_cast<i64>(static_cast<signed char>(c)));
        }
        return hash;
    };
    // A fixed seed of 11 gives the same 2000 random texts on every run.
    std::mt19937 random(11);
    for (int n = 0; n < 2000; ++n) {
        std::string text(random() % 40, '\0');
        for (char& c : text) {
            // Mostly printable, some high bytes, now and then a zero.
            const u32 r = random() % 100;
            c = static_cast<char>(r < 2 ? 0 : r < 10 ? 0x80 + random() % 128 : 32 + random() % 95);
        }
        EXPECT_EQ(StringView(text).hash(), reference(text)) << n;
    }
    // hash() also works in a constant expression: "ab" hashes to (5381 * 33 + 97) * 33 + 98.
    static_assert(StringView("ab").hash() == (5381ull * 33 + 97) * 33 + 98);
}
