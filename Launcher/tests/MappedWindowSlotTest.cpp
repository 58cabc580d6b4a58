/*
 * Tests MappedWindowSlot, a 64-bit word backed by a file, so that separate slots opened on one
 * path see each other's stores. The tests cover two mappings sharing the word, a file of another
 * size being resized to eight bytes, and the fallback to a private word. That fallback happens
 * when the path is a symbolic link, a folder, a name under a missing folder or empty. In the
 * fallback a link's target is left untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "MappedWindowSlot.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

TEST(MappedWindowSlotTest, TwoMappingsShareOneWord) {
    const fs::path path = Kavro::Test::MakeTempDir("slot") / "Kavro Orlix.window";
    MappedWindowSlot first(path.string());
    MappedWindowSlot second(path.string());
    ASSERT_TRUE(first.isShared());
    ASSERT_TRUE(second.isShared());
    EXPECT_EQ(first.load(), 0u) << "a new slot holds no window";
    first.store(0x0123456789ABCDEFull);
    EXPECT_EQ(second.load(), 0x0123456789ABCDEFull);
    second.store(0);
    EXPECT_EQ(first.load(), 0u);
    // Eight bytes: the file holds exactly one 64-bit word, whatever was stored last.
    EXPECT_EQ(fs::file_size(path), 8u);
}

TEST(MappedWindowSlotTest, AFileOfTheWrongSizeIsCutToOneWord) {
    const fs::path path = Kavro::Test::MakeTempDir("slot") / "slot";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(100, 'x');
    }
    MappedWindowSlot slot(path.string());
    ASSERT_TRUE(slot.isShared());
    EXPECT_EQ(fs::file_size(path), 8u);
    slot.store(5);
    // A fresh slot on the same path reads the 5, so the value lives in the file and not in the
    // first object.
    EXPECT_EQ(MappedWindowSlot(path.string()).load(), 5u);
}

TEST(MappedWindowSlotTest, FallsBackToAPrivateWordWhenTheFileIsUnusable) {
    const fs::path dir = Kavro::Test::MakeTempDir("slot");
    const fs::path target = dir / "elsewhere";
    {
        std::ofstream out(target, std::ios::binary);
        out << "keep me";
    }
    fs::create_symlink(target, dir / "link");
    // Four unusable paths: a link to a real file, the folder itself, a name under a folder that
    // does not exist, and an empty path.
    for (const fs::path& path : {dir / "link", dir, dir / "missing" / "slot", fs::path()}) {
        MappedWindowSlot slot(path.string());
        EXPECT_FALSE(slot.isShared()) << path;
        slot.store(9);
        EXPECT_EQ(slot.load(), 9u);
    }
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me") << "a symbolic link is never followed";
}

}  // namespace
}  // namespace Kavro
