#include "Scenia/ImageFactory.h"

#include <gtest/gtest.h>

#include "Plintor/Exception.h"
#include "Plintor/File.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

Buffer<u8> PngBytes() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
}

TEST(ImageFactoryTest, StoresCompressedImagesByName) {
    ImageFactory images;
    images.addImageCompressed("logo.png", PngBytes(), false);
    EXPECT_TRUE(images.hasImage("logo.png"));
    CompressedImage image = images.getCompressed("logo.png", ".png");
    EXPECT_EQ(image.format, String(".png"));
    EXPECT_EQ(image.data.size(), PngBytes().size());
    EXPECT_FALSE(images.getCompressedInFormat("logo.png", ".png").empty());
    EXPECT_TRUE(images.getCompressedInFormat("logo.png", ".jpg").empty());
    EXPECT_TRUE(images.getCompressed("missing").empty());
}

TEST(ImageFactoryTest, RejectsUnknownBytes) {
    ImageFactory images;
    EXPECT_THROW(images.addImageCompressed("x", Buffer<u8>{1, 2, 3}, true), Exception);
    EXPECT_THROW(images.addImageCompressed("x", Buffer<u8>{}, true), Exception);
    EXPECT_FALSE(images.hasImage("x"));
}

TEST(ImageFactoryTest, ReadsImageFiles) {
    const File folder(::Kavro::Test::MakeTempDir("images").string().c_str());
    const File jpeg = folder.withPath("photo.jpeg");
    const char bytes[] = {char(0xFF), char(0xD8), char(0xFF), char(0xE0), 0, 16};
    ASSERT_TRUE(jpeg.writeData(StringView(bytes, sizeof(bytes))));
    ImageFactory images;
    EXPECT_TRUE(images.addImageFile(jpeg.path(), jpeg, false));
    EXPECT_FALSE(images.getCompressedInFormat(jpeg.path(), ".jpg").empty());
    EXPECT_FALSE(images.addImageFile("none", folder.withPath("missing.png"), false));
}

}  // namespace
}  // namespace Kavro
