/*
 * Re-encodes image bytes through Qt. The lowercased target format picks Qt's PNG or JPEG encoder,
 * QImage decodes any input Qt can read, and the result is saved into an in-memory QBuffer and
 * copied out. An unknown format, empty input, failed decode or failed save each yield an empty
 * buffer.
 */
#include "ImageConversion.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <limits>

#include "Plintor/String.h"

namespace Kavro {

Buffer<u8> ConvertImage(const Buffer<u8>& bytes, StringView format) {
    const String target = String(format).toLower();
    const char* encoder = target == ".png"                          ? "PNG"
                          : (target == ".jpg" || target == ".jpeg") ? "JPEG"
                                                                    : nullptr;
    // The upper size bound keeps the int cast passed to loadFromData from overflowing.
    if (!encoder || bytes.empty() || bytes.size() > u32(std::numeric_limits<int>::max())) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())) ||
        image.isNull()) {
        return {};
    }
    QByteArray encoded;
    QBuffer device(&encoded);
    if (!device.open(QIODevice::WriteOnly) || !image.save(&device, encoder)) {
        return {};
    }
    return Buffer<u8>(reinterpret_cast<const u8*>(encoded.constData()),
                      reinterpret_cast<const u8*>(encoded.constData()) + encoded.size());
}

}  // namespace Kavro
