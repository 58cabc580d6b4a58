#pragma once

#include <functional>

#include "Filegate/FilegateExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Matrix.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"
#include "Plintor/Vector.h"

namespace Kavro {

class Geometry;

// Reading and writing STL bytes. Positions are transformed by `to_scene` while read.
namespace StlCodec {

constexpr u64 kHeaderSize = 84;
constexpr u64 kTriangleSize = 50;
// No file holds more (the geometry's 32-bit columns would overflow beyond it).
constexpr u64 kMaxTriangles = 400'000'000;

struct ReadResult {
    bool ok = false;
    bool binary = false;
    u32 triangles = 0;
    String solid_name;
    TranslatedString error;
};

// True when the bytes start with "solid" and are not a binary file whose size matches its
// triangle count. Read falls back to binary when such a file is no valid ASCII STL.
FILEGATE_EXPORT bool LooksAscii(const u8* data, u64 size);

// Fills `geometry` (vertex table, normals, both primitive channels as triangle lists) from the
// bytes. `cancelled` is asked now and then; a cancelled read fails with an empty error.
FILEGATE_EXPORT ReadResult Read(const u8* data, u64 size, const Matrix4d& to_scene,
                                Geometry& geometry, const std::function<bool()>& cancelled = {});

// One triangle in file coordinates.
struct Triangle {
    Vector3f normal;
    Vector3f v[3];
};

FILEGATE_EXPORT void WriteBinaryHeader(String& out, u32 triangle_count, StringView header_text);
FILEGATE_EXPORT void AppendBinary(String& out, const Triangle& triangle);
FILEGATE_EXPORT void AppendAscii(String& out, const Triangle& triangle);

}  // namespace StlCodec

}  // namespace Kavro
