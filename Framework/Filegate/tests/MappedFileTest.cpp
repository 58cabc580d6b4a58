/*
 * Tests MappedFile on a regular file, an empty file, and paths that cannot be mapped, checking
 * that each failure has its own Failure value, a null data pointer and a message. It also feeds
 * StlCodec::ReadBinary through a ReadAt callback that serves fewer bytes than the stated size, to
 * check that a file shortened mid-read is reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Filegate/MappedFile.h"
#include "Filegate/StlCodec.h"
#include "Scenia/Geometry.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

String PathOf(const fs::path& path) {
    return String(path.string());
}

TEST(MappedFileTest, HoldsRegularFilesAndSaysWhyOthersAreNot) {
    const fs::path dir = Kavro::Test::MakeTempDir("mapped");
    { std::ofstream(dir / "data.bin", std::ios::binary) << "twelve bytes"; }
    { std::ofstream(dir / "empty.bin"); }
    fs::create_directory(dir / "folder");
    // A named pipe: a path that exists but is neither a folder nor a regular file.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    const MappedFile data(PathOf(dir / "data.bin"));
    ASSERT_TRUE(data.isOpen());
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(std::memcmp(data.data(), "twelve bytes", 12), 0);
    const MappedFile empty(PathOf(dir / "empty.bin"));
    // An empty file counts as open with size 0, not as a failure.
    EXPECT_TRUE(empty.isOpen());
    EXPECT_EQ(empty.size(), 0u);

    struct Case {
        const char* name;
        u64 max_size;
        MappedFile::Failure failure;
        const char* message;
    };
    // ~u64(0) sets no size limit. "data.bin" holds 12 bytes, so a limit of 11 refuses it.
    const Case cases[] = {
        {"missing", ~u64(0), MappedFile::Failure::e_missing, "does not exist"},
        {"folder", ~u64(0), MappedFile::Failure::e_folder, "is a folder"},
        {"pipe", ~u64(0), MappedFile::Failure::e_not_regular, "is not a regular file"},
        {"data.bin", 11, MappedFile::Failure::e_too_large, "too large"},
    };
    for (const Case& c : cases) {
        const MappedFile file(PathOf(dir / c.name), c.max_size);
        EXPECT_FALSE(file.isOpen()) << c.name;
        EXPECT_EQ(file.failure(), c.failure) << c.name;
        EXPECT_EQ(file.data(), nullptr) << c.name;
        EXPECT_TRUE(StringView(file.error().text()).hasSubString(c.message)) << c.name;
    }
}

// A binary STL that another program shortens while it is read: the read stops with a message
// (a memory map would have ended the process).
TEST(MappedFileTest, StreamedStlReadNoticesAFileShortenedMeanwhile) {
    // An 84-byte header, then 3 records of 50 bytes each, 234 bytes in all.
    std::string bytes(84 + 3 * 50, '\0');
    const u32 count = 3;
    std::memcpy(&bytes[80], &count, 4);
    for (u32 t = 0; t < count; ++t) {
        // The normal and three vertices, 12 floats or 48 bytes; the two attribute bytes stay zero.
        const float v[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(&bytes[84 + t * 50], v, 48);
    }
    // The size was taken before the file lost its last triangle.
    const u64 shortened = bytes.size() - 50;
    const StlCodec::ReadAt source = [&](u64 offset, u8* out, u64 size) -> u64 {
        // Reads at or after the new end return 0 bytes; a read that crosses it is cut short.
        if (offset >= shortened) {
            return 0;
        }
        const u64 n = std::min(size, shortened - offset);
        std::memcpy(out, bytes.data() + offset, n);
        return n;
    };
    Geometry geometry;
    const StlCodec::ReadResult result =
        StlCodec::ReadBinary(source, bytes.size(), Matrix4d::Identity(), geometry);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(StringView(result.error.text()).hasSubString("changed while it was read"));
    // The failed read leaves no partial triangles in the geometry.
    EXPECT_EQ(geometry.vertexCount(), 0u);
}

}  // namespace
}  // namespace Kavro
