#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/StringView.h"

namespace Kavro {

// Decodes `bytes` and encodes them as `format` (".png" or ".jpg"); empty when the bytes cannot
// be decoded or the format is another.
Buffer<u8> ConvertImage(const Buffer<u8>& bytes, StringView format);

}  // namespace Kavro
