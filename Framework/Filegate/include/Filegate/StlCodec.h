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

// Triangles [first, first + count) of the geometry came from one solid of the file.
struct Solid {
    String name;  // as the ASCII file names it, in UTF-8 (else Latin-1); empty for binary files
    u32 first = 0;
    u32 count = 0;
};

struct ReadResult {
    bool ok = false;
    bool binary = false;
    u32 triangles = 0;
    String solid_name;       // the first solid's name
    Buffer<Solid> solids;    // in file order; solids without triangles are left out
    u64 trailing_bytes = 0;  // binary: bytes after the triangles the header counts
    TranslatedString error;
};

// True when the bytes (after a UTF-8 byte-order mark) start with "solid" and are not a binary
// file whose size matches its triangle count. Read falls back to binary when such a file is no
// valid ASCII STL. `head` holds the first bytes of a file of `file_size` bytes (at least 84
// where the file has them).
FILEGATE_EXPORT bool LooksAscii(const u8* data, u64 size);
FILEGATE_EXPORT bool LooksAscii(const u8* head, u64 head_size, u64 file_size);

// Fills `geometry` (vertex table, normals, both primitive channels as triangle lists) from the
// bytes. `cancelled` is asked now and then; a cancelled read fails with an empty error.
FILEGATE_EXPORT ReadResult Read(const u8* data, u64 size, const Matrix4d& to_scene,
                                Geometry& geometry, const std::function<bool()>& cancelled = {});

// Copies up to `size` bytes at `offset` into `out`; returns how many (fewer only where the
// data ends).
using ReadAt = std::function<u64(u64 offset, u8* out, u64 size)>;
// A binary file of `size` bytes read in steps from `source`, so the file's bytes are never all
// in memory at once. A source that ends early (the file shrank) fails the read.
FILEGATE_EXPORT ReadResult ReadBinary(const ReadAt& source, u64 size, const Matrix4d& to_scene,
                                      Geometry& geometry,
                                      const std::function<bool()>& cancelled = {});

// Fills `to` with triangles [first, first + count) of a geometry Read made.
FILEGATE_EXPORT void CopyTriangles(Geometry& from, u32 first, u32 count, Geometry& to);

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
