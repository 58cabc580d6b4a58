#pragma once

#include <shared_mutex>

#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/String.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class File;

// Compressed image bytes and their format as an extension (".png", ".jpg", ...).
struct CompressedImage {
    Buffer<u8> data;
    String format;
    bool empty() const noexcept { return data.empty(); }
};

// The process-wide image store: compressed images under a name. Images are not decoded; the
// format is recognised from the bytes (PNG, JPEG, BMP, GIF, WebP, TGA by extension only).
// Thread-safe.
class SCENIA_EXPORT ImageFactory {
public:
    static ImageFactory& DefaultFactory();

    ImageFactory();
    ~ImageFactory();

    // Reads the file (at most 256 MiB) and stores it under `name`; with `replace` false an
    // existing entry is kept. False when the file cannot be read or is no known image.
    bool addImageFile(StringView name, const File& file, bool replace);
    // Stores the bytes under `name`. Throws Exception when they are empty or no known image.
    void addImageCompressed(StringView name, const Buffer<u8>& bytes, bool replace);
    bool hasImage(StringView name) const;
    bool removeImage(StringView name);
    // The stored bytes (empty when unknown). `preferred_format` is a hint only: images are
    // given back as stored.
    CompressedImage getCompressed(StringView name, StringView preferred_format = ".png") const;
    // The stored bytes when they are in `format` (".jpg" and ".jpeg" count as one); else empty.
    CompressedImage getCompressedInFormat(StringView name, StringView format) const;

    // ".png", ".jpg", ".bmp", ".gif", ".webp", or empty.
    static String DetectFormat(const u8* data, u64 size);

private:
    mutable std::shared_mutex m_mutex;
    Dictionary<String, CompressedImage> m_images;
};

}  // namespace Kavro
