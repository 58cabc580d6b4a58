/*
 * Keeps a store of compressed image bytes by name, each tagged with a format taken from its
 * leading bytes, behind a mutex: readers take shared locks and writers exclusive ones. Every write
 * goes through storeLocked, which drops the old entry's content-index record before overwriting
 * it. addImageCompressedUnique also keeps a hash-to-names index and a per-name suffix counter, so
 * it can reuse an identical stored image or pick a free name. getCompressedInFormat copies an
 * entry out and re-encodes it with ConvertImage when the stored format differs.
 */
#include "Scenia/ImageFactory.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "ImageConversion.h"
#include "Plintor/Exception.h"
#include "Plintor/File.h"

namespace Kavro {

namespace {

// 256 << 20 is 268435456 bytes; it bounds both the file-size check and the read.
constexpr u64 kMaxImageFile = u64(256) << 20;

// Both sides are lowercased, given a leading dot and have ".jpeg" folded to ".jpg", so "JPEG" and
// ".jpg" compare equal.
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

// Collisions are possible, so callers confirm a hash match with SameBytes before treating two
// buffers as equal.
u64 ContentHash(const Buffer<u8>& bytes) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool SameBytes(const Buffer<u8>& a, const Buffer<u8>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

ImageFactory& ImageFactory::DefaultFactory() {
    static ImageFactory factory;
    return factory;
}

ImageFactory::ImageFactory() = default;
ImageFactory::~ImageFactory() = default;

// Signatures are tested in a fixed order and the first match wins; each test first checks that
// enough bytes are present, and a null pointer or unrecognised data gives an empty string.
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
    // The format comes from the content, not the name; the extension is consulted only when
    // sniffing finds nothing.
    String format = DetectFormat(bytes.data(), bytes.size());
    if (format.empty()) {
        String ext = file.extension().toLower();
        // TGA has no check in DetectFormat, so it is accepted only by extension, with or without
        // the dot.
        if (ext == ".tga" || ext == "tga") {
            format = ".tga";
        }
    }
    if (bytes.empty() || format.empty()) {
        return false;
    }
    std::unique_lock guard(m_mutex);
    // An existing entry under this name is kept and still reported as success when replace is
    // false.
    if (!replace && m_images.contains(String(name))) {
        return true;
    }
    storeLocked(String(name), CompressedImage{std::move(bytes), format});
    return true;
}

// Unlike addImageFile, unsupported data throws instead of returning false.
void ImageFactory::addImageCompressed(StringView name, const Buffer<u8>& bytes, bool replace) {
    const String format = DetectFormat(bytes.data(), bytes.size());
    if (bytes.empty() || format.empty()) {
        throw Exception(TR("Unsupported image data"));
    }
    std::unique_lock guard(m_mutex);
    if (!replace && m_images.contains(String(name))) {
        return;
    }
    storeLocked(String(name), CompressedImage{bytes, format});
}

String ImageFactory::addImageCompressedUnique(StringView stem, StringView extension,
                                              const Buffer<u8>& bytes) {
    const String format = DetectFormat(bytes.data(), bytes.size());
    if (bytes.empty() || format.empty()) {
        throw Exception(TR("Unsupported image data"));
    }
    // The hash is computed before locking, so the lock covers only the lookup and the insert.
    const u64 hash = ContentHash(bytes);
    std::unique_lock guard(m_mutex);
    if (const auto it = m_by_content.find(hash); it != m_by_content.end()) {
        // Every name stored under the hash is checked byte for byte; the first true match is
        // returned, and nothing new is stored.
        for (const String& name : it->second) {
            const CompressedImage* image = m_images.get(name);
            if (image && SameBytes(image->data, bytes)) {
                return name;
            }
        }
    }
    String name = String(stem) + extension;
    // The counter is keyed by the unsuffixed name. Example with stem "logo" and ".png": the first
    // call stores "logo.png" and sets the counter to 1; the next call starts at max(1, 2) = 2,
    // stores "logo-2.png" and leaves 3, so a third call tries "logo-3.png" first.
    u64& next = m_next_suffix[name.toStdString()];
    if (next != 0 || m_images.contains(name)) {
        // Names below `next` were taken when last asked; one taken since is passed over.
        for (next = std::max<u64>(next, 2);; ++next) {
            name = String(stem) + "-" + String::Number(next) + extension;
            if (!m_images.contains(name)) {
                break;
            }
        }
    }
    ++next;
    storeLocked(name, CompressedImage{bytes, format});
    // Within this file, names enter m_by_content only here; the other add methods leave the index
    // unchanged.
    m_by_content[hash].push_back(name);
    return name;
}

// The caller must hold the exclusive lock. Unindexing the old entry first stops its name from
// being returned for bytes it no longer holds.
void ImageFactory::storeLocked(const String& name, CompressedImage image) {
    if (const CompressedImage* old = m_images.get(name)) {
        unindexLocked(name, *old);
    }
    m_images.set(name, std::move(image));
}

// The hash is recomputed from the stored bytes; the hash's list is dropped once its last name is
// removed.
void ImageFactory::unindexLocked(const String& name, const CompressedImage& image) {
    const auto it = m_by_content.find(ContentHash(image.data));
    if (it == m_by_content.end()) {
        return;
    }
    std::erase(it->second, name);
    if (it->second.empty()) {
        m_by_content.erase(it);
    }
}

bool ImageFactory::hasImage(StringView name) const {
    std::shared_lock guard(m_mutex);
    return m_images.contains(String(name));
}

bool ImageFactory::removeImage(StringView name) {
    std::unique_lock guard(m_mutex);
    const String key(name);
    // The index record is removed before the erase, while the stored bytes are still there to
    // hash.
    if (const CompressedImage* image = m_images.get(key)) {
        unindexLocked(key, *image);
    }
    return m_images.erase(key) > 0;
}

// The second parameter is ignored; the entry is returned as stored, or an empty image when the
// name is unknown.
CompressedImage ImageFactory::getCompressed(StringView name, StringView) const {
    std::shared_lock guard(m_mutex);
    if (const CompressedImage* image = m_images.get(String(name))) {
        return *image;
    }
    return {};
}

CompressedImage ImageFactory::getCompressedInFormat(StringView name, StringView format) const {
    CompressedImage stored = getCompressed(name);
    // An empty result, or one already in the requested format, is returned unconverted.
    if (stored.empty() || SameFormat(stored.format, format)) {
        return stored;
    }
    // Converted outside the lock.
    CompressedImage converted{ConvertImage(stored.data, format), String(format).toLower()};
    // ".jpeg" is normalised to ".jpg" to match the name DetectFormat gives JPEG data.
    if (converted.format == ".jpeg") {
        converted.format = ".jpg";
    }
    return converted.empty() ? CompressedImage() : converted;
}

}  // namespace Kavro
