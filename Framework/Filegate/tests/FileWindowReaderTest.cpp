#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Filegate/FileWindowReader.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = char('a' + (i * 7 + i / 26) % 26);
    }
    return bytes;
}

// Windows hold the file in order, the carried bytes first, with one or two buffers of the
// window size.
TEST(FileWindowReaderTest, ReadsInWindowsAndCarriesBytesOver) {
    const fs::path dir = Kavro::Test::MakeTempDir("windows");
    const std::string bytes = Pattern(10'000);
    { std::ofstream(dir / "data.bin", std::ios::binary) << bytes; }

    for (const u32 buffers : {1u, 2u}) {
        SCOPED_TRACE(buffers);
        FileWindowReader file(String((dir / "data.bin").string()), 4096, buffers);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.size(), bytes.size());
        EXPECT_EQ(file.windowSize(), 4096u);
        ASSERT_TRUE(file.next());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.length()),
                  bytes.substr(0, 4096));
        const u8* first = file.data();
        // Carry the last 100 bytes: the next window starts with them.
        ASSERT_TRUE(file.next(4096 - 100, 100));
        if (buffers == 2) {
            // The window before stays as it was, in the other buffer.
            ASSERT_NE(file.data(), first);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 4096),
                      bytes.substr(0, 4096));
        }
        EXPECT_EQ(file.length(), 4096u);
        EXPECT_EQ(file.offset(), 4096u + 3996u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.length()),
                  bytes.substr(4096 - 100, 4096));
        // A carry larger than half the window is cut to half.
        ASSERT_TRUE(file.next(0, 4000));
        EXPECT_EQ(file.length(), 2048u + (bytes.size() - 8092));
        EXPECT_TRUE(file.atEnd());
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(file.data()) + 2048, file.length() - 2048),
            bytes.substr(8092));
        // At the end only carried bytes remain, then nothing.
        ASSERT_TRUE(file.next(10, 5));
        EXPECT_EQ(file.length(), 5u);
        EXPECT_FALSE(file.next());
        EXPECT_EQ(file.failure(), FileWindowReader::Failure::e_none);
    }

    // Small files get a window of their size; empty ones read nothing.
    { std::ofstream(dir / "small.bin") << "abc"; }
    { std::ofstream(dir / "empty.bin"); }
    FileWindowReader small(String((dir / "small.bin").string()));
    EXPECT_EQ(small.windowSize(), 3u);
    ASSERT_TRUE(small.next());
    EXPECT_EQ(small.length(), 3u);
    FileWindowReader empty(String((dir / "empty.bin").string()));
    EXPECT_TRUE(empty.isOpen());
    EXPECT_FALSE(empty.next());
    EXPECT_TRUE(empty.isOpen());

    fs::create_directory(dir / "folder");
    FileWindowReader folder(String((dir / "folder").string()));
    EXPECT_EQ(folder.failure(), FileWindowReader::Failure::e_folder);
    EXPECT_FALSE(folder.next());
    EXPECT_TRUE(StringView(folder.error().text()).hasSubString("is a folder"));
}

// Another program shortens the file between two windows: the reading ends with a failure.
TEST(FileWindowReaderTest, FileShortenedMeanwhileEndsTheReading) {
    const fs::path path = Kavro::Test::MakeTempDir("windows") / "shrinking.bin";
    { std::ofstream(path, std::ios::binary) << Pattern(20'000); }
    FileWindowReader file(String(path.string()), 4096, 2);
    ASSERT_TRUE(file.next());
    fs::resize_file(path, 6000);
    EXPECT_FALSE(file.next());
    EXPECT_EQ(file.failure(), FileWindowReader::Failure::e_changed);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.length(), 0u);
    EXPECT_TRUE(StringView(file.error().text()).hasSubString("changed while it was read"));
    EXPECT_FALSE(file.next());
}

}  // namespace
}  // namespace Kavro
