#include "Scenia/ImageFactory.h"

#include <cstring>
#include <mutex>

#include "Plintor/Exception.h"
#include "Plintor/File.h"

namespace Kavro {

namespace {

constexpr u64 kMaxImageFile = u64(256) << 20;

bool SameFormat(StringView a, StringView b) {
    auto normal = [](StringView f) -> String {
        String s = String(f).toLower();
        if (!s.startsWith(".")) {
            s = String(".") + s;
        }
        if (s == ".jpeg") {
            s = ".jpg";
        }
        return s;
    };
    return normal(a) == normal(b);
}

}  // namespace

ImageFactory& ImageFactory::DefaultFactory() {
    static ImageFactory factory;
    return factory;
}

ImageFactory::ImageFactory() = default;
ImageFactory::~ImageFactory() = default;

String ImageFactory::DetectFormat(const u8* data, u64 size) {
    if (!data) {
        return {};
    }
    static const u8 png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) {
        return ".png";
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return ".jpg";
    }
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        return ".gif";
    }
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        return ".webp";
    }
    if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
        return ".bmp";
    }
    return {};
}

bool ImageFactory::addImageFile(StringView name, const File& file, bool replace) {
    if (file.empty() || !file.isFile() || file.fileSize() > kMaxImageFile) {
        return false;
    }
    Buffer<u8> bytes = file.getData(kMaxImageFile);
    String format = DetectFormat(bytes.data(), bytes.size());
    if (format.empty()) {
        String ext = file.extension().toLower();
        if (ext == ".tga" || ext == "tga") {
            format = ".tga";
        }
    }
    if (bytes.empty() || format.empty()) {
        return false;
    }
    std::unique_lock guard(m_mutex);
    if (!replace && m_images.contains(String(name))) {
        return true;
    }
    m_images.set(String(name), CompressedImage{std::move(bytes), format});
    return true;
}

void ImageFactory::addImageCompressed(StringView name, const Buffer<u8>& bytes, bool replace) {
    const String format = DetectFormat(bytes.data(), bytes.size());
    if (bytes.empty() || format.empty()) {
        throw Exception(TR("Unsupported image data"));
    }
    std::unique_lock guard(m_mutex);
    if (!replace && m_images.contains(String(name))) {
        return;
    }
    m_images.set(String(name), CompressedImage{bytes, format});
}

bool ImageFactory::hasImage(StringView name) const {
    std::shared_lock guard(m_mutex);
    return m_images.contains(String(name));
}

bool ImageFactory::removeImage(StringView name) {
    std::unique_lock guard(m_mutex);
    return m_images.erase(String(name)) > 0;
}

CompressedImage ImageFactory::getCompressed(StringView name, StringView) const {
    std::shared_lock guard(m_mutex);
    if (const CompressedImage* image = m_images.get(String(name))) {
        return *image;
    }
    return {};
}

CompressedImage ImageFactory::getCompressedInFormat(StringView name, StringView format) const {
    std::shared_lock guard(m_mutex);
    if (const CompressedImage* image = m_images.get(String(name))) {
        if (SameFormat(image->format, format)) {
            return *image;
        }
    }
    return {};
}

}  // namespace Kavro
