/*
 * Converts between STL bytes and Geometry. Read chooses ASCII or binary parsing. The binary reader
 * pulls records through a ReadAt callback in chunks, while the ASCII reader scans words from
 * memory into float buffers. Both pass each corner through a Transformer, repair and transform the
 * facet normal, and give all three corners that normal. They then fill both primitive channels
 * with sequential indices and return a ReadResult with its solid ranges. Cancellation is polled
 * between chunks or every 65536 facets and yields a result with neither ok nor error.
 * WriteBinaryHeader, AppendBinary and AppendAscii append output to a String.
 */
#include "Filegate/StlCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Plintor/UTF8.h"
#include "Scenia/Geometry.h"

namespace Kavro::StlCodec {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Little-endian: the bytes 2C 01 00 00 give 300.
u32 ReadU32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

bool IsIdentity(const Matrix4d& m) {
    return m == Matrix4d::Identity();
}

// Only a uniform-per-axis scale (no rotation, translation or projection).
bool IsPlainScale(const Matrix4d& m) {
    // A nonzero entry off the diagonal means rotation, shear, translation or projection. m(3, 3)
    // must also be 1, so no homogeneous divide is needed.
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            if (r != c && m(r, c) != 0.0) {
                return false;
            }
        }
    }
    return m(3, 3) == 1.0;
}

// The flags are worked out once per read, so the per-corner calls can skip the full matrix
// product. normal_matrix is the inverse transpose, which keeps normals perpendicular to surfaces
// under non-uniform scale or shear.
struct Transformer {
    explicit Transformer(const Matrix4d& m)
        : matrix(m),
          identity(IsIdentity(m)),
          scale_only(IsPlainScale(m)),
          normal_matrix(m.inverse().transposed()) {}

    // The identity leaves a corner as it is. A plain scale multiplies each axis by its diagonal
    // entry, so with 0.001, 250 becomes 0.25. Any other matrix goes through transformPoint in
    // double precision.
    void point(float* v) const {
        if (identity) {
            return;
        }
        if (scale_only) {
            v[0] = float(v[0] * matrix(0, 0));
            v[1] = float(v[1] * matrix(1, 1));
            v[2] = float(v[2] * matrix(2, 2));
            return;
        }
        const Vector3d p =
            matrix.transformPoint(Vector3d(double(v[0]), double(v[1]), double(v[2])));
        v[0] = float(p[0]);
        v[1] = float(p[1]);
        v[2] = float(p[2]);
    }
    void normal(float* n) const {
        if (identity || scale_only) {
            // For a plain scale the inverse transpose is 1 / scale per axis, so the normal is
            // divided and then renormalised. Under a scale of (0.001, 0.001, 0.002), (0, 0, 1)
            // becomes (0, 0, 500) and then (0, 0, 1) again.
            if (!identity) {
                Vector3d d(n[0] / matrix(0, 0), n[1] / matrix(1, 1), n[2] / matrix(2, 2));
                const double len = d.magnitude();
                if (len > 0) {
                    d = d / len;
                }
                n[0] = float(d[0]);
                n[1] = float(d[1]);
                n[2] = float(d[2]);
            }
            return;
        }
        Vector3d d =
            normal_matrix.transformVector(Vector3d(double(n[0]), double(n[1]), double(n[2])));
        // A zero-length result stays the zero vector instead of being divided.
        const double len = d.magnitude();
        if (len > 0) {
            d = d / len;
        }
        n[0] = float(d[0]);
        n[1] = float(d[1]);
        n[2] = float(d[2]);
    }

    Matrix4d matrix;
    bool identity;
    bool scale_only;
    Matrix4d normal_matrix;
};

// Makes sure the normal is a unit vector; computes it from the corners when the file's is
// missing (zero) or not finite.
void FixNormal(float* n, const float* a, const float* b, const float* c) {
    const double len2 = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2];
    // A normal whose squared length exceeds 1e-12 counts as given. It is rescaled only when its
    // squared length is off 1 by more than 1e-4, so (0, 0, 2) becomes (0, 0, 1) while (0, 0,
    // 1.00001) stays.
    if (std::isfinite(len2) && len2 > 1e-12) {
        if (std::abs(len2 - 1.0) > 1e-4) {
            const double len = std::sqrt(len2);
            for (u32 k = 0; k < 3; ++k) {
                n[k] = float(n[k] / len);
            }
        }
        return;
    }
    // Otherwise the normal is the unit cross product of edges a to b and a to c, so it follows the
    // corners' winding. A degenerate triangle leaves the zero vector.
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    double x = e1[1] * e2[2] - e1[2] * e2[1];
    double y = e1[2] * e2[0] - e1[0] * e2[2];
    double z = e1[0] * e2[1] - e1[1] * e2[0];
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len > 0) {
        x /= len;
        y /= len;
        z /= len;
    }
    n[0] = float(x);
    n[1] = float(y);
    n[2] = float(z);
}

// Checks the nine coordinates of one triangle's three corners.
bool Finite9(const float* v) {
    for (u32 k = 0; k < 9; ++k) {
        if (!std::isfinite(v[k])) {
            return false;
        }
    }
    return true;
}

void FillIndices(Geometry& geometry, u32 vertex_count) {
    // Both channels get the same triangle list. Entry i points at vertex vertexOffset + i, because
    // every corner has its own vertex.
    for (const PrimitiveProperty channel :
         {PrimitiveProperty::e_definition, PrimitiveProperty::e_render}) {
        geometry.clearPrimitives(channel);
        geometry.setPrimitiveMode(channel, PrimitiveMode::e_triangles);
        geometry.primitiveColumn(channel).resize(vertex_count);
        geometry.setPrimitiveRange(channel, 0, vertex_count);
        u32* p = geometry.primitiveColumn(channel).data();
        const u32 offset = geometry.vertexOffset();
        for (u32 i = 0; i < vertex_count; ++i) {
            p[i] = offset + i;
        }
    }
}

// A binary record whose normal is a unit vector or zero and whose corners are finite.
bool LooksLikeTriangle(const u8* record) {
    // The first 48 bytes are the normal and the three corners as 12 floats. The attribute bytes
    // after them are not looked at.
    float v[12];
    std::memcpy(v, record, 48);
    for (const float f : v) {
        if (!std::isfinite(f)) {
            return false;
        }
    }
    const double len2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
    // A normal with squared length 0.995 passes; one with 0.98 does not.
    return len2 == 0 || std::abs(len2 - 1.0) < 0.01;
}

// Triangles per step of a streamed binary read (800 KB of file).
constexpr u32 kChunkTriangles = 16384;

// Checks the header's count against the size before the vertex table is allocated. The table is
// then filled chunk by chunk, with nine floats per triangle at index t * 9.
ReadResult ReadBinaryFrom(const ReadAt& source, u64 size, const Transformer& to_scene,
                          Geometry& geometry, const std::function<bool()>& cancelled) {
    ReadResult result;
    result.binary = true;
    u8 header[kHeaderSize];
    // A file shorter than the header, or whose header cannot be read, is refused before anything
    // is allocated.
    if (size < kHeaderSize || source(0, header, kHeaderSize) != kHeaderSize) {
        result.error = TR("The file is not an STL file: it is too short to hold a header");
        return result;
    }
    const u32 count = ReadU32(header + 80);
    if (u64(count) > kMaxTriangles) {
        result.error = TR("The file is not an STL file");
        return result;
    }
    // A zero count is refused as empty, even if records follow.
    if (count == 0) {
        result.error = TR("The STL file holds no triangles");
        return result;
    }
    if (kHeaderSize + u64(count) * kTriangleSize > size) {
        // A cut binary STL still starts with a triangle; other files (text, pictures) do not.
        u8 first[kTriangleSize];
        if (size < kHeaderSize + kTriangleSize ||
            source(kHeaderSize, first, kTriangleSize) != kTriangleSize ||
            !LooksLikeTriangle(first)) {
            result.error = TR("The file is not an STL file");
            return result;
        }
        // The message names the claimed count; nothing has been written into the geometry.
        result.error = TR("The STL file is truncated: it claims [count] triangles but holds fewer")
                           .replace("[count]", String::Number(u64(count)));
        return result;
    }
    // Bytes past the counted records are not read. Their number lets the caller warn about them.
    result.trailing_bytes = size - kHeaderSize - u64(count) * kTriangleSize;
    const u32 vertices = count * 3;
    geometry.setGeometryType(GeometryType::e_triangles);
    geometry.setupVertexTable(vertices, 5, 8);
    float* positions = geometry.positions().data();
    float* normals = geometry.normals().data();
    // The chunk buffer holds at most kChunkTriangles records and is reused. With 40000 triangles,
    // reads start at triangles 0, 16384 and 32768, and the last one is 7232 long.
    Buffer<u8> chunk(std::min(count, kChunkTriangles) * u32(kTriangleSize));
    for (u32 first = 0; first < count; first += kChunkTriangles) {
        // Cancellation is polled before every chunk but the first. The vertices already written
        // are cleared, and ok stays false with an empty error.
        if (first > 0 && cancelled && cancelled()) {
            geometry.clearVerticesAndPrimitives();
            return result;
        }
        const u32 n = std::min(kChunkTriangles, count - first);
        const u64 bytes = u64(n) * kTriangleSize;
        // A short read here means the file shrank after its size was taken, or a read failed.
        if (source(kHeaderSize + u64(first) * kTriangleSize, chunk.data(), bytes) != bytes) {
            geometry.clearVerticesAndPrimitives();
            result.error = TR("The STL file changed while it was read");
            return result;
        }
        const u8* p = chunk.data();
        // p walks the chunk one record at a time, while t numbers triangles across the whole file.
        for (u32 t = first; t < first + n; ++t, p += kTriangleSize) {
            float normal[3];
            std::memcpy(normal, p, 12);
            // Corners are copied straight into the vertex table and transformed in place.
            float* v = positions + std::size_t(t) * 9;
            std::memcpy(v, p + 12, 36);
            to_scene.point(v);
            to_scene.point(v + 3);
            to_scene.point(v + 6);
            // After the transform: a huge coordinate may overflow once scaled.
            if (!Finite9(v)) {
                geometry.clearVerticesAndPrimitives();
                // The message counts triangles from 1.
                result.error =
                    TR("The STL file has an invalid coordinate (not a number) in triangle [count]")
                        .replace("[count]", String::Number(u64(t) + 1));
                return result;
            }
            FixNormal(normal, v, v + 3, v + 6);
            if (!to_scene.identity && std::isfinite(normal[0])) {
                to_scene.normal(normal);
            }
            // All three corners get the same facet normal.
            float* nv = normals + std::size_t(t) * 9;
            for (u32 k = 0; k < 3; ++k) {
                std::memcpy(nv + 3 * k, normal, 12);
            }
        }
    }
    // Indices, normal mode and column updates are set only after every record has been read.
    FillIndices(geometry, vertices);
    geometry.setNormalMode(1);
    geometry.updateVertexColumns(true, true);
    geometry.updatePrimitiveColumns(true);
    result.ok = true;
    result.triangles = count;
    // Binary STL carries no solid names, so one unnamed solid covers all the triangles.
    result.solids.push_back({String(), 0, count});
    return result;
}

ReadAt FromMemory(const u8* data, u64 size) {
    // Serves reads from memory with the same short-read rule as a file. With size 100, a read of
    // 50 at offset 90 copies 10 bytes, and one at offset 100 or beyond copies none.
    return [data, size](u64 offset, u8* out, u64 wanted) -> u64 {
        if (offset >= size) {
            return 0;
        }
        const u64 n = std::min(wanted, size - offset);
        std::memcpy(out, data + offset, n);
        return n;
    };
}

class AsciiScanner {
public:
    AsciiScanner(const char* data, u64 size) : m_p(data), m_end(data + size) {}

    // The next word; empty at the end.
    StringView word() {
        // Newlines in skipped whitespace advance the line count used in error messages.
        while (m_p < m_end && IsSpace(*m_p)) {
            if (*m_p == '\n') {
                ++m_line;
            }
            ++m_p;
        }
        const char* start = m_p;
        while (m_p < m_end && !IsSpace(*m_p)) {
            ++m_p;
        }
        return StringView(start, u32(m_p - start));
    }
    // The rest of the current line.
    StringView restOfLine() {
        // The newline itself is left for the next word() call, which counts it.
        const char* start = m_p;
        while (m_p < m_end && *m_p != '\n') {
            ++m_p;
        }
        return StringView(start, u32(m_p - start)).trimmed();
    }
    bool number(float& out) {
        StringView w = word();
        const char* b = w.data();
        const char* e = b + w.size();
        // from_chars rejects a leading '+', so it is skipped here. The whole word must parse, so
        // "+1e3" gives 1000 but "1.5x" fails. from_chars also accepts inf and nan; Finite9 rejects
        // these for corners, and FixNormal replaces them in normals.
        if (b < e && *b == '+') {
            ++b;
        }
        if (b == e) {
            return false;
        }
        const auto r = std::from_chars(b, e, out);
        return r.ec == std::errc() && r.ptr == e;
    }
    u64 line() const noexcept { return m_line; }
    u64 consumed(const char* base) const noexcept { return u64(m_p - base); }

private:
    const char* m_p;
    const char* m_end;
    // Lines count from 1.
    u64 m_line = 1;
};

// A solid's name in UTF-8 (older tools write Latin-1); false for one too long to hold.
bool SolidName(StringView line, String& name) {
    try {
        name = UTF8OrLatin1(line);
        return true;
    } catch (const std::length_error&) {
        return false;
    }
}

ReadResult ReadAscii(const u8* data, u64 size, const Transformer& to_scene, Geometry& geometry,
                     const std::function<bool()>& cancelled) {
    ReadResult result;
    const char* text = reinterpret_cast<const char*>(data);
    AsciiScanner scan(text, size);
    // Triangles are gathered here, nine floats each per facet, because the count is known only at
    // the end. They are copied into the geometry afterwards.
    Buffer<float> positions;
    Buffer<float> normals;
    // word() skips leading whitespace, and the keyword may be in any letter case.
    if (!scan.word().equalsIgnoreCase("solid")) {
        result.error = TR("The file is not an STL file");
        return result;
    }
    // One entry per solid block that holds triangles.
    String name;
    // solid_first and facets index facets across the whole file, so each solid's range points into
    // the one shared geometry.
    u64 solid_first = 0;
    u64 facets = 0;
    auto close_solid = [&] {
        // A block without facets adds no entry.
        if (facets > solid_first) {
            result.solids.push_back({name, u32(solid_first), u32(facets - solid_first)});
        }
    };
    // Any grammar error discards the solid list and reports the scanner's current line.
    auto malformed = [&](u64 line) {
        result.error =
            TR("Malformed ASCII STL file at line [count]").replace("[count]", String::Number(line));
        result.solids.clear();
        return result;
    };
    // The rest of the first line is the first solid's name.
    if (!SolidName(scan.restOfLine(), name)) {
        return malformed(scan.line());
    }
    for (;;) {
        StringView w = scan.word();
        if (w.empty()) {
            close_solid();
            break;
        }
        if (w.equalsIgnoreCase("endsolid")) {
            // The name after endsolid is read and ignored.
            scan.restOfLine();
            close_solid();
            // Another solid may follow; anything else after the last one is left unread.
            if (!scan.word().equalsIgnoreCase("solid")) {
                break;
            }
            if (!SolidName(scan.restOfLine(), name)) {
                return malformed(scan.line());
            }
            solid_first = facets;
            continue;
        }
        if (!w.equalsIgnoreCase("facet")) {
            return malformed(scan.line());
        }
        // Cancellation is polled at facets 65536, 131072 and so on. Returning without an error
        // marks the result as cancelled.
        if ((++facets & 0xFFFF) == 0 && cancelled && cancelled()) {
            return result;
        }
        // The same cap as the binary count applies to the facets of all solids together.
        if (facets > kMaxTriangles) {
            return malformed(scan.line());
        }
        // Each facet must read, word for word in any letter case: facet normal x y z, outer loop,
        // three lines of vertex x y z, endloop, endfacet.
        float n[3] = {0, 0, 0};
        if (!scan.word().equalsIgnoreCase("normal") || !scan.number(n[0]) || !scan.number(n[1]) ||
            !scan.number(n[2])) {
            return malformed(scan.line());
        }
        if (!scan.word().equalsIgnoreCase("outer") || !scan.word().equalsIgnoreCase("loop")) {
            return malformed(scan.line());
        }
        float v[9];
        for (u32 k = 0; k < 3; ++k) {
            if (!scan.word().equalsIgnoreCase("vertex") || !scan.number(v[3 * k]) ||
                !scan.number(v[3 * k + 1]) || !scan.number(v[3 * k + 2])) {
                return malformed(scan.line());
            }
        }
        if (!scan.word().equalsIgnoreCase("endloop") || !scan.word().equalsIgnoreCase("endfacet")) {
            return malformed(scan.line());
        }
        to_scene.point(v);
        to_scene.point(v + 3);
        to_scene.point(v + 6);
        // After the transform: a huge coordinate may overflow once scaled.
        if (!Finite9(v)) {
            // The line reported is the one the scanner has reached, the line of endfacet.
            result.error =
                TR("The STL file has an invalid coordinate (not a number) at line [count]")
                    .replace("[count]", String::Number(scan.line()));
            return result;
        }
        FixNormal(n, v, v + 3, v + 6);
        if (!to_scene.identity) {
            to_scene.normal(n);
        }
        // Each facet appends its nine position floats and the same normal three times.
        for (u32 k = 0; k < 9; ++k) {
            positions.push_back(v[k]);
        }
        for (u32 k = 0; k < 3; ++k) {
            normals.push_back(n[0]);
            normals.push_back(n[1]);
            normals.push_back(n[2]);
        }
    }
    if (facets == 0) {
        result.error = TR("The STL file holds no triangles");
        return result;
    }
    // solids is not empty here. Every exit from the loop closes the current block, and since
    // facets were counted, at least one block held some.
    result.solid_name = result.solids[0].name;
    const u32 vertices = u32(facets * 3);
    geometry.setGeometryType(GeometryType::e_triangles);
    geometry.setupVertexTable(vertices, 5, 8);
    // Both buffers hold exactly facets * 9 floats, which matches a vertex table of facets * 3
    // vertices.
    std::memcpy(geometry.positions().data(), positions.data(), std::size_t(positions.size()) * 4);
    std::memcpy(geometry.normals().data(), normals.data(), std::size_t(normals.size()) * 4);
    FillIndices(geometry, vertices);
    geometry.setNormalMode(1);
    geometry.updateVertexColumns(true, true);
    geometry.updatePrimitiveColumns(true);
    result.ok = true;
    result.triangles = u32(facets);
    return result;
}

}  // namespace

// Returns the size of a UTF-8 byte order mark at the start: 3, or 0 when there is none.
u64 ByteOrderMarkSize(const u8* data, u64 size) {
    return size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
}

bool LooksAscii(const u8* head, u64 head_size, u64 file_size) {
    if (!head || head_size == 0) {
        return false;
    }
    // A header count that accounts exactly for the file's size marks a binary file, even when its
    // header text starts with "solid".
    if (head_size >= kHeaderSize &&
        kHeaderSize + u64(ReadU32(head + 80)) * kTriangleSize == file_size) {
        return false;
    }
    // Otherwise the head must start with "solid", in any case, after a byte order mark and
    // whitespace. "  solid x" passes with i = 2.
    u64 i = ByteOrderMarkSize(head, head_size);
    while (i < head_size && IsSpace(char(head[i]))) {
        ++i;
    }
    return head_size - i >= 5 &&
           StringView(reinterpret_cast<const char*>(head + i), 5).equalsIgnoreCase("solid");
}

// For data held whole, the head is the entire file.
bool LooksAscii(const u8* data, u64 size) {
    return LooksAscii(data, size, size);
}

ReadResult ReadBinary(const ReadAt& source, u64 size, const Matrix4d& to_scene, Geometry& geometry,
                      const std::function<bool()>& cancelled) {
    return ReadBinaryFrom(source, size, Transformer(to_scene), geometry, cancelled);
}

ReadResult Read(const u8* data, u64 size, const Matrix4d& to_scene, Geometry& geometry,
                const std::function<bool()>& cancelled) {
    ReadResult result;
    if (!data || size == 0) {
        result.error = TR("The STL file is empty");
        return result;
    }
    const Transformer transformer(to_scene);
    if (LooksAscii(data, size)) {
        // The byte order mark is skipped only for the ASCII parse; binary parsing always starts at
        // byte 0.
        const u64 bom = ByteOrderMarkSize(data, size);
        // The ASCII result is returned if it succeeded, was cancelled, or the data cannot hold the
        // header's count. Otherwise a binary read is tried, and the ASCII error is kept if that
        // read fails too.
        ReadResult ascii = ReadAscii(data + bom, size - bom, transformer, geometry, cancelled);
        // A binary file may start with "solid" too (and carry bytes after its triangles).
        if (ascii.ok || ascii.error.empty() || size < kHeaderSize ||
            kHeaderSize + u64(ReadU32(data + 80)) * kTriangleSize > size) {
            return ascii;
        }
        ReadResult binary =
            ReadBinaryFrom(FromMemory(data, size), size, transformer, geometry, cancelled);
        return binary.ok ? binary : ascii;
    }
    return ReadBinaryFrom(FromMemory(data, size), size, transformer, geometry, cancelled);
}

// Copies triangles first to first + count - 1 into a geometry of their own. With first 2 and count
// 3, nine vertices are copied from float 18 on, 108 bytes each of positions and normals.
void CopyTriangles(Geometry& from, u32 first, u32 count, Geometry& to) {
    const u32 vertices = count * 3;
    const std::size_t offset = std::size_t(first) * 9;
    to.setGeometryType(GeometryType::e_triangles);
    to.setupVertexTable(vertices, 5, 8);
    std::memcpy(to.positions().data(), from.positions().data() + offset,
                std::size_t(vertices) * 12);
    std::memcpy(to.normals().data(), from.normals().data() + offset, std::size_t(vertices) * 12);
    FillIndices(to, vertices);
    to.setNormalMode(1);
    to.updateVertexColumns(true, true);
    to.updatePrimitiveColumns(true);
}

void WriteBinaryHeader(String& out, u32 triangle_count, StringView header_text) {
    char header[80];
    // The header text is space-padded and cut at 80 bytes. The count follows little-endian, so 300
    // is written as 2C 01 00 00.
    std::memset(header, ' ', sizeof(header));
    std::memcpy(header, header_text.data(), std::min<u32>(header_text.size(), 80));
    out.append(StringView(header, 80));
    const u8 count[4] = {u8(triangle_count), u8(triangle_count >> 8), u8(triangle_count >> 16),
                         u8(triangle_count >> 24)};
    out.append(StringView(reinterpret_cast<const char*>(count), 4));
}

// A record is the normal, three corners and two zero attribute bytes, 50 bytes in all.
void AppendBinary(String& out, const Triangle& triangle) {
    char record[50];
    std::memcpy(record, triangle.normal.data(), 12);
    for (u32 k = 0; k < 3; ++k) {
        std::memcpy(record + 12 + 12 * k, triangle.v[k].data(), 12);
    }
    record[48] = 0;
    record[49] = 0;
    out.append(StringView(record, 50));
}

void AppendAscii(String& out, const Triangle& triangle) {
    auto number = [&](float value) {
        char buffer[32];
        // to_chars without a format writes the shortest text that reads back as the same float.
        const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
        out.append(StringView(buffer, u32(r.ptr - buffer)));
    };
    out.append("  facet normal ");
    for (u32 k = 0; k < 3; ++k) {
        number(triangle.normal[k]);
        out.append(k < 2 ? " " : "\n");
    }
    out.append("    outer loop\n");
    for (u32 v = 0; v < 3; ++v) {
        out.append("      vertex ");
        for (u32 k = 0; k < 3; ++k) {
            number(triangle.v[v][k]);
            out.append(k < 2 ? " " : "\n");
        }
    }
    out.append("    endloop\n  endfacet\n");
}

}  // namespace Kavro::StlCodec
