#pragma once

#include <shared_mutex>
#include <unordered_map>
#include <vector>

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

// The process-wide image store: compressed images under a name. Images are kept as they come;
// the format is recognised from the bytes (PNG, JPEG, BMP, GIF, WebP, TGA by extension only).
// They are decoded only to give them in another format. Thread-safe.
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
    // Stores the bytes under a name of its own and returns it, in one step under the store's
    // lock: the name of an image this call stored before with the same bytes (and not replaced
    // since), else the first free of `stem` + `extension`, `stem` + "-2" + `extension`, "-3",
    // ... Throws Exception like addImageCompressed.
    String addImageCompressedUnique(StringView stem, StringView extension, const Buffer<u8>& bytes);
    bool hasImage(StringView name) const;
    bool removeImage(StringView name);
    // The stored bytes (empty when unknown). `preferred_format` is a hint only: images are
    // given back as stored.
    CompressedImage getCompressed(StringView name, StringView preferred_format = ".png") const;
    // The image in `format` (".jpg" and ".jpeg" count as one): the stored bytes when they are
    // in it, else the image decoded and encoded as ".png" or ".jpg"; empty when the name is
    // unknown, the format another or the bytes cannot be decoded.
    CompressedImage getCompressedInFormat(StringView name, StringView format) const;

    // ".png", ".jpg", ".bmp", ".gif", ".webp", or empty.
    static String DetectFormat(const u8* data, u64 size);

private:
    // Under the write lock. Storing over a name drops it from the content index.
    void storeLocked(const String& name, CompressedImage image);
    void unindexLocked(const String& name, const CompressedImage& image);

    mutable std::shared_mutex m_mutex;
    Dictionary<String, CompressedImage> m_images;
    // Names that addImageCompressedUnique gave, by a hash of their bytes.
    std::unordered_map<u64, std::vector<String>> m_by_content;
    // Per stem and extension, the next suffix to try for a unique name.
    std::unordered_map<std::string, u64> m_next_suffix;
};

}  // namespace Kavro
