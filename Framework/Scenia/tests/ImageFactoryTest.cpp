/*
 * Tests for ImageFactory, a store of compressed image bytes kept under names. The bytes are
 * checked for a known format signature when added, and a lookup returns a CompressedImage holding
 * the bytes and a format extension. The tests cover adding bytes and files, naming by content,
 * concurrent naming, and conversion to PNG or JPEG through Qt. Signature-only byte buffers are
 * enough for storage and detection but can't be decoded, so converting them gives nothing.
 */
#include "Scenia/ImageFactory.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <set>
#include <thread>
#include <vector>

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
    // The format argument matches the stored format, so the stored bytes come back unchanged.
    CompressedImage image = images.getCompressed("logo.png", ".png");
    EXPECT_EQ(image.format, String(".png"));
    EXPECT_EQ(image.data.size(), PngBytes().size());
    EXPECT_FALSE(images.getCompressedInFormat("logo.png", ".png").empty());
    // The stored bytes are only a signature, so there is no picture to re-encode as JPEG, and an
    // empty result comes back.
    EXPECT_TRUE(images.getCompressedInFormat("logo.png", ".jpg").empty());
    EXPECT_TRUE(images.getCompressed("missing").empty());
}

TEST(ImageFactoryTest, RejectsUnknownBytes) {
    ImageFactory images;
    // Both an unknown signature and an empty buffer throw, and nothing is stored under the name.
    EXPECT_THROW(images.addImageCompressed("x", Buffer<u8>{1, 2, 3}, true), Exception);
    EXPECT_THROW(images.addImageCompressed("x", Buffer<u8>{}, true), Exception);
    EXPECT_FALSE(images.hasImage("x"));
}

TEST(ImageFactoryTest, ReadsImageFiles) {
    const File folder(::Kavro::Test::MakeTempDir("images").string().c_str());
    const File jpeg = folder.withPath("photo.jpeg");
    // The bytes begin with the JPEG start-of-image marker, so the file is detected as JPEG and can
    // be fetched as ".jpg".
    const char bytes[] = {char(0xFF), char(0xD8), char(0xFF), char(0xE0), 0, 16};
    ASSERT_TRUE(jpeg.writeData(StringView(bytes, sizeof(bytes))));
    ImageFactory images;
    EXPECT_TRUE(images.addImageFile(jpeg.path(), jpeg, false));
    EXPECT_FALSE(images.getCompressedInFormat(jpeg.path(), ".jpg").empty());
    // A missing file gives false rather than an exception.
    EXPECT_FALSE(images.addImageFile("none", folder.withPath("missing.png"), false));
}

// A PNG signature followed by `tag`, so images differ by their bytes.
Buffer<u8> TaggedPng(u32 tag) {
    Buffer<u8> bytes = PngBytes();
    for (u32 i = 0; i < 4; ++i) {
        // The tag is appended low byte first. For example, tag 258 adds the bytes 02 01 00 00.
        bytes.push_back(u8(tag >> (8 * i)));
    }
    return bytes;
}

TEST(ImageFactoryTest, UniqueNamesAreFoundInOneStepAndSharedByTheirBytes) {
    ImageFactory images;
    // The first add uses the stem and extension unchanged.
    EXPECT_EQ(images.addImageCompressedUnique("robot_image_0", ".png", TaggedPng(1)),
              String("robot_image_0.png"));
    // The same bytes again, under any stem: the stored image.
    EXPECT_EQ(images.addImageCompressedUnique("other_image_3", ".png", TaggedPng(1)),
              String("robot_image_0.png"));
    EXPECT_FALSE(images.hasImage("other_image_3.png"));
    // New bytes under a taken stem get the next free numeric suffix.
    EXPECT_EQ(images.addImageCompressedUnique("robot_image_0", ".png", TaggedPng(2)),
              String("robot_image_0-2.png"));
    // A name taken meanwhile by someone else is passed over.
    images.addImageCompressed("robot_image_0-3.png", TaggedPng(3), false);
    // The name with suffix -3 is already taken, so the next free one is -4.
    EXPECT_EQ(images.addImageCompressedUnique("robot_image_0", ".png", TaggedPng(4)),
              String("robot_image_0-4.png"));
    // An image replaced under its name no longer stands for its old bytes.
    images.addImageCompressed("robot_image_0-2.png", TaggedPng(5), true);
    // After the replacement, no stored image holds tag 2's bytes, so they get a fresh name instead
    // of -2.
    EXPECT_EQ(images.addImageCompressedUnique("robot_image_0", ".png", TaggedPng(2)),
              String("robot_image_0-5.png"));
    EXPECT_EQ(images.getCompressed("robot_image_0-5.png").data, TaggedPng(2));
    ASSERT_TRUE(images.removeImage("robot_image_0.png"));
    // Tag 1's bytes are unmatched again. The test expects suffix -6 rather than the freed base
    // name.
    EXPECT_EQ(images.addImageCompressedUnique("robot_image_0", ".png", TaggedPng(1)),
              String("robot_image_0-6.png"));
    // Bytes with no known signature throw here too.
    EXPECT_THROW(images.addImageCompressedUnique("robot_image_0", ".png", Buffer<u8>{1, 2}),
                 Exception);
}

TEST(ImageFactoryTest, ConcurrentUniqueNamesNeverCollide) {
    ImageFactory images;
    constexpr u32 kThreads = 8, kEach = 100;
    std::vector<std::vector<String>> names(kThreads);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        // Eight threads add 100 distinct images each under one stem. The checks below need 800
        // distinct names, each naming its own bytes, so the choice of a name and the store of the
        // bytes can't interleave across threads.
        threads.emplace_back([&, t] {
            for (u32 i = 0; i < kEach; ++i) {
                names[t].push_back(images.addImageCompressedUnique("model_image_0", ".png",
                                                                   TaggedPng(t * kEach + i)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> distinct;
    for (u32 t = 0; t < kThreads; ++t) {
        for (u32 i = 0; i < kEach; ++i) {
            distinct.insert(names[t][i].toStdString());
            EXPECT_EQ(images.getCompressed(names[t][i]).data, TaggedPng(t * kEach + i));
        }
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
}

TEST(ImageFactoryTest, GivesImagesConvertedToPngOrJpeg) {
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 0, 255));
    QByteArray encoded;
    QBuffer device(&encoded);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    // Qt encodes a real 2x1 bitmap, so there is a decodable picture to convert.
    ASSERT_TRUE(source.save(&device, "BMP"));
    ImageFactory images;
    images.addImageCompressed(
        "pixels.bmp", Buffer<u8>(encoded.constData(), encoded.constData() + encoded.size()), false);
    // The requested extension is matched without regard to case, and the result reports ".png".
    const CompressedImage png = images.getCompressedInFormat("pixels.bmp", ".PNG");
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(png.format, String(".png"));
    EXPECT_EQ(ImageFactory::DetectFormat(png.data.data(), png.data.size()), String(".png"));
    QImage back;
    // Decoding the PNG again checks that both pixels survive the conversion exactly.
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data.data()),
                                  int(png.data.size()), "PNG"));
    EXPECT_EQ(back.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(1, 0), qRgb(0, 0, 255));
    // A ".jpeg" request gives bytes detected as ".jpg". Only the format is checked, because JPEG
    // is lossy.
    const CompressedImage jpeg = images.getCompressedInFormat("pixels.bmp", ".jpeg");
    EXPECT_EQ(ImageFactory::DetectFormat(jpeg.data.data(), jpeg.data.size()), String(".jpg"));
    EXPECT_EQ(images.getCompressed("pixels.bmp").format, String(".bmp")) << "kept as stored";
    // Bytes that only look like an image give nothing in another format.
    images.addImageCompressed("fake.png", PngBytes(), false);
    EXPECT_TRUE(images.getCompressedInFormat("fake.png", ".jpg").empty());
}

}  // namespace
}  // namespace Kavro
