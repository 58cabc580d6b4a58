/*
 * Tests Buffer<T>: its capacity rule, construction and destruction of non-trivial elements,
 * building elements in raw storage with rollback when building fails, move-only elements, and
 * storage alignment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Plintor/Buffer.h"
#include "Plintor/Module.h"
#include "Plintor/String.h"

using namespace Kavro;

TEST(BufferTest, GrowthRuleForOneMoreAndExactForJumps) {
    Buffer<u32> b;
    b.push_back(1);
    EXPECT_EQ(b.capacity(), 16u);  // 64 bytes of u32
    // Growing by more than one element allocates exactly the size asked for. Growing by one uses
    // GrowCapacity instead.
    b.resize(100);
    EXPECT_EQ(b.capacity(), 100u);
    b.resize(101);
    EXPECT_EQ(b.capacity(), GrowCapacity(100, 101, sizeof(u32)));
    // Setting capacity to zero frees the storage.
    b.setCapacity(0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
}

TEST(BufferTest, StringsAreConstructedMovedAndDestroyed) {
    Buffer<String> b;
    for (int i = 0; i < 200; ++i) {
        b.emplace_back(String("value number ") + String::Number(i));
    }
    // The pushed element lives in the storage being reallocated, so push_back must copy it before
    // the old storage is released.
    b.push_back(b[3]);  // aliasing an element while growing
    EXPECT_EQ(b.back(), "value number 3");
    b.resize(10);  // shrinking destroys the rest (ASan would report a leak otherwise)
    EXPECT_EQ(b.size(), 10u);
    b.insert(0, String("first"));
    EXPECT_EQ(b[0], "first");
    EXPECT_EQ(b[1], "value number 0");
    b.erase(0);
    EXPECT_EQ(b[0], "value number 0");
    Buffer<String> copy(b);
    b.clear();
    EXPECT_EQ(copy.size(), 10u);
    EXPECT_EQ(copy[9], "value number 9");
    // Appending a buffer to itself doubles it to 20 elements.
    copy.append(copy);
    EXPECT_EQ(copy.size(), 20u);
    // After the self-append, "value number 9" appears twice, so removeIf returns 2.
    EXPECT_EQ(copy.removeIf([](const String& s) { return s.endsWith("9"); }), 2u);
}

TEST(BufferTest, AppendInPlaceBuildsInRawStorage) {
    Buffer<String> b;
    b.add(String("first"));
    // The callback gets uninitialized storage for 3 elements and must construct each one with
    // placement new.
    b.appendInPlace(3, [](String* out) {
        for (int i = 0; i < 3; ++i) {
            ::new (static_cast<void*>(out + i)) String(std::string(20, char('a' + i)));
        }
    });
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], "first");
    EXPECT_EQ(b[3], std::string(20, 'c'));
    // A failed build leaves the elements as they were.
    EXPECT_THROW(b.appendInPlace(2, [](String*) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(b[1], std::string(20, 'a'));
}

TEST(BufferTest, MoveOnlyElements) {
    Buffer<std::unique_ptr<int>> b;
    for (int i = 0; i < 50; ++i) {
        b.emplace_back(std::make_unique<int>(i));
    }
    Buffer<std::unique_ptr<int>> moved(std::move(b));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(*moved[49], 49);
}

TEST(BufferTest, AlignedElements) {
    Buffer<ModuleDependency> deps;
    for (int i = 0; i < 5; ++i) {
        deps.emplace_back(DependencyType::e_resource, "name", OSType::all, ConfigType::all,
                          PlatformType::all);
        // This is checked after each growth, because a reallocation must keep the 64-byte
        // boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(deps.data()) % 64, 0u);
    }
    EXPECT_EQ(deps[4].name, "name");
}
