/*
 * Stores a mesh as per-vertex columns, one slot per VertexProperty, and per-PrimitiveProperty
 * index channels, each holding an index column, an offset/count window into it, and a mode.
 * setupVertexTable or setVertexCount decide which columns exist and how many rows they have.
 * Writable access to positions invalidates the cached bounds, which bounds() recomputes lazily
 * under its own mutex. autoCalculateIndices builds the definition channel as a plain vertex
 * sequence, and builds other channels by expanding the definition into triangle, line or point
 * lists, reversing winding under mirroring transforms. The update and clear methods bump
 * m_revision.
 */
#include "Scenia/Geometry.h"

#include <cmath>
#include <limits>

#include "Scenia/TriangleExtractor.h"

namespace Kavro {

namespace {

// Per-row component counts: 3 floats for vector properties, 4 bytes for color, 2 doubles for
// texture coordinates, 1 byte for flags. An unlisted value falls back to 3 floats.
std::unique_ptr<TableColumn> MakeColumn(VertexProperty property) {
    switch (property) {
        case VertexProperty::e_position:
        case VertexProperty::e_normal:
        case VertexProperty::e_tangent:
        case VertexProperty::e_bitangent:
            return std::make_unique<TableColumnBuffer<float>>(3);
        case VertexProperty::e_color:
            return std::make_unique<TableColumnBuffer<u8>>(4);
        case VertexProperty::e_texture_coordinate:
            return std::make_unique<TableColumnBuffer<double>>(2);
        case VertexProperty::e_flags:
            return std::make_unique<TableColumnBuffer<u8>>(1);
    }
    return std::make_unique<TableColumnBuffer<float>>(3);
}

// An out-of-range value maps to slot 0 instead of indexing past the array; slot 0 of the vertex
// columns is the position column that setVertexCount relies on.
u32 Slot(VertexProperty property) {
    const u32 slot = static_cast<u32>(property);
    return slot < kVertexPropertyCount ? slot : 0;
}

u32 Slot(PrimitiveProperty property) {
    const u32 slot = static_cast<u32>(property);
    return slot < kPrimitivePropertyCount ? slot : 0;
}

}  // namespace

Geometry::Geometry() {
    setTypeName("geometry");
}

// Vertex columns are deep-cloned, so the copy never shares vertex storage with other. The bounds
// cache is read under other's mutex. The copy keeps other's id; clone() is what assigns a new one.
Geometry::Geometry(const Geometry& other)
    : DesignObject(other),
      m_geometry_type(other.m_geometry_type),
      m_vertex_count(other.m_vertex_count),
      m_normal_mode(other.m_normal_mode),
      m_display_mode(other.m_display_mode) {
    for (u32 i = 0; i < kVertexPropertyCount; ++i) {
        if (other.m_columns[i]) {
            m_columns[i] = other.m_columns[i]->clone();
        }
    }
    for (u32 i = 0; i < kPrimitivePropertyCount; ++i) {
        m_channels[i] = other.m_channels[i];
    }
    std::lock_guard guard(other.m_bounds_mutex);
    m_bounds = other.m_bounds;
    m_bounds_valid = other.m_bounds_valid;
    m_bounds_explicit = other.m_bounds_explicit;
}

Geometry::~Geometry() = default;

// Same data as this geometry, but with a fresh UUID, so the copy can be registered next to the
// original.
DynamicPointer<Geometry> Geometry::clone() const {
    auto copy = std::make_shared<Geometry>(*this);
    copy->_setID(UUID::CreateUUID());
    return DynamicPointer<Geometry>(std::move(copy));
}

// A position_mode of 0 is replaced with 5, so a position column is always created; for the other
// properties only zero versus non-zero matters here. All columns are reset first, so properties
// not asked for disappear.
void Geometry::setupVertexTable(u32 vertex_count, u32 position_mode, u32 normal_mode,
                                u32 color_mode, u32 texture_mode, u32 tangent_mode,
                                u32 bitangent_mode, u32 flag_mode) {
    const std::pair<VertexProperty, u32> wanted[] = {
        {VertexProperty::e_position, position_mode == 0 ? 5u : position_mode},
        {VertexProperty::e_normal, normal_mode},
        {VertexProperty::e_color, color_mode},
        {VertexProperty::e_texture_coordinate, texture_mode},
        {VertexProperty::e_tangent, tangent_mode},
        {VertexProperty::e_bitangent, bitangent_mode},
        {VertexProperty::e_flags, flag_mode},
    };
    for (auto& column : m_columns) {
        column.reset();
    }
    for (const auto& [property, mode] : wanted) {
        if (mode != 0) {
            m_columns[Slot(property)] = MakeColumn(property);
        }
    }
    // Zeroed before setVertexCount, which with keep false clears every row, so no old data
    // survives.
    m_vertex_count = 0;
    setVertexCount(vertex_count, false);
}

// Creates the position column if it is missing. With keep false every column is cleared before
// resizing; with keep true existing rows stay and only the added rows are new. Any explicit bounds
// are dropped.
void Geometry::setVertexCount(u32 count, bool keep) {
    if (!m_columns[0]) {
        m_columns[0] = MakeColumn(VertexProperty::e_position);
    }
    for (auto& column : m_columns) {
        if (column) {
            if (!keep) {
                column->clear();
            }
            column->resize(count);
        }
    }
    m_vertex_count = count;
    invalidateBounds();
}

// Returns the index of the first new vertex. For example, 10 vertices plus 4 returns 10 and leaves
// 14. The sum is checked in 64 bits so it cannot wrap around.
u32 Geometry::addVertices(u32 count) {
    const u32 first = m_vertex_count;
    if (u64(first) + count > std::numeric_limits<u32>::max()) {
        throw std::length_error("Geometry vertex count too large");
    }
    setVertexCount(first + count, true);
    return first;
}

// No Slot clamping here, so an out-of-range property reports false.
bool Geometry::hasProperty(VertexProperty property) const noexcept {
    return static_cast<u32>(property) < kVertexPropertyCount &&
           m_columns[static_cast<u32>(property)] != nullptr;
}

// Creates a missing column sized to the current vertex count. Asking for positions invalidates the
// bounds, since the caller receives a writable column.
TableColumn& Geometry::column(VertexProperty property) {
    auto& column = m_columns[Slot(property)];
    if (!column) {
        column = MakeColumn(property);
        column->resize(m_vertex_count);
    }
    if (property == VertexProperty::e_position) {
        invalidateBounds();
    }
    return *column;
}

const TableColumn* Geometry::findColumn(VertexProperty property) const noexcept {
    return hasProperty(property) ? m_columns[static_cast<u32>(property)].get() : nullptr;
}

// The position column is never removed, because setVertexCount and bounds depend on it.
void Geometry::removeVertexProperty(VertexProperty property) {
    if (property == VertexProperty::e_position) {
        return;
    }
    m_columns[Slot(property)].reset();
}

// Goes through column(), so even this accessor invalidates the cached bounds.
TableColumnBuffer<float>& Geometry::positions() {
    return *column(VertexProperty::e_position).as<float>();
}

// Null when no position column exists; it never creates one.
const TableColumnBuffer<float>* Geometry::positions() const noexcept {
    const TableColumn* c = findColumn(VertexProperty::e_position);
    return c ? c->as<float>() : nullptr;
}

TableColumnBuffer<float>& Geometry::normals() {
    return *column(VertexProperty::e_normal).as<float>();
}

TableColumnBuffer<u8>& Geometry::colors() {
    return *column(VertexProperty::e_color).as<u8>();
}

TableColumnBuffer<double>& Geometry::textureCoordinates() {
    return *column(VertexProperty::e_texture_coordinate).as<double>();
}

// Returns an all-NaN vector for a missing column or a row past the end.
Vector3d Geometry::position(u32 row) const noexcept {
    const TableColumnBuffer<float>* p = positions();
    if (!p || row >= p->rowCount()) {
        return Vector3d(std::numeric_limits<double>::quiet_NaN());
    }
    const float* v = p->row(row);
    return {double(v[0]), double(v[1]), double(v[2])};
}

// Rows past the end are ignored. Values are narrowed to float, and bounds are already invalidated
// by the call to positions().
void Geometry::setPosition(u32 row, const Vector3d& position) {
    TableColumnBuffer<float>& p = positions();
    if (row < p.rowCount()) {
        float* v = p.row(row);
        v[0] = float(position[0]);
        v[1] = float(position[1]);
        v[2] = float(position[2]);
    }
}

// Opaque white (all 255) when there is no color column or the row is out of range.
RGBColor Geometry::color(u32 row) const noexcept {
    const TableColumn* c = findColumn(VertexProperty::e_color);
    const TableColumnBuffer<u8>* colors = c ? c->as<u8>() : nullptr;
    if (!colors || row >= colors->rowCount()) {
        return {255, 255, 255, 255};
    }
    const u8* v = colors->row(row);
    return {v[0], v[1], v[2], v[3]};
}

void Geometry::setPrimitiveMode(PrimitiveProperty property, PrimitiveMode mode) noexcept {
    m_channels[Slot(property)].mode = mode;
}

PrimitiveMode Geometry::mode(PrimitiveProperty property) const noexcept {
    return m_channels[Slot(property)].mode;
}

u32 Geometry::primitiveCount(PrimitiveProperty property) const noexcept {
    return m_channels[Slot(property)].count;
}

u32 Geometry::indexOffset(PrimitiveProperty property) const noexcept {
    return m_channels[Slot(property)].offset;
}

// The index column only grows, and new rows are filled with kPrimitiveRestart. For example, 6 rows
// with offset 4 and count 5 gives an end of 9, so rows 6 to 8 become restart markers.
void Geometry::setPrimitiveRange(PrimitiveProperty property, u32 offset, u32 count) {
    Channel& channel = m_channels[Slot(property)];
    const u64 end = u64(offset) + count;
    if (end > std::numeric_limits<u32>::max()) {
        throw std::length_error("Geometry primitive range too large");
    }
    const u32 old_rows = channel.indices.rowCount();
    if (end > old_rows) {
        channel.indices.resize(static_cast<u32>(end));
        for (u32 i = old_rows; i < end; ++i) {
            channel.indices(i) = kPrimitiveRestart;
        }
    }
    channel.offset = offset;
    channel.count = count;
}

TableColumnBuffer<u32>& Geometry::primitiveColumn(PrimitiveProperty property) noexcept {
    return m_channels[Slot(property)].indices;
}

const TableColumnBuffer<u32>& Geometry::primitiveColumn(PrimitiveProperty property) const noexcept {
    return m_channels[Slot(property)].indices;
}

// Replaces the whole index column and resets the window to offset 0 covering all count entries.
void Geometry::setPrimitives(PrimitiveProperty property, PrimitiveMode mode, const u32* indices,
                             u32 count) {
    Channel& channel = m_channels[Slot(property)];
    channel.mode = mode;
    channel.indices.clear();
    channel.indices.resize(count);
    if (count > 0 && indices) {
        std::copy(indices, indices + count, channel.indices.data());
    }
    channel.offset = 0;
    channel.count = count;
}

// Writes at offset + count, overwriting whatever is there when the column is longer. For example,
// offset 2 and count 3 in a 10-row column writes row 5.
void Geometry::addIndex(PrimitiveProperty property, u32 index) {
    Channel& channel = m_channels[Slot(property)];
    const u32 end = channel.offset + channel.count;
    if (end >= channel.indices.rowCount()) {
        channel.indices.resize(end + 1);
    }
    channel.indices(end) = index;
    ++channel.count;
}

// The mode is kept; only the indices and the window are cleared.
void Geometry::clearPrimitives(PrimitiveProperty property) {
    Channel& channel = m_channels[Slot(property)];
    channel.indices.clear();
    channel.offset = 0;
    channel.count = 0;
}

// Clamps the window to the stored rows. For example, 8 rows with offset 6 and count 5 give offset
// 6 and count 2; an offset of 10 gives offset 8 and count 0.
PrimitiveDefinition Geometry::optimizedPrimitiveDef(PrimitiveProperty property) const noexcept {
    const Channel& channel = m_channels[Slot(property)];
    PrimitiveDefinition def;
    def.mode = channel.mode;
    // The range may only cover stored entries.
    const u32 rows = channel.indices.rowCount();
    const u32 offset = std::min(channel.offset, rows);
    def.count = std::min(channel.count, rows - offset);
    def.indices = channel.indices.data() ? channel.indices.data() + offset : nullptr;
    return def;
}

// Fans are separated by restart markers, and a run of n indices makes n-2 triangles. For example,
// [0,1,2,3,R,4,5,6]: the first run (start 0, n=4) holds triangles 0 and 1, and the second run
// (start 5, n=3) holds triangle 2, so triangle 2 returns 5. The result is relative to the window's
// start, and an index out of range returns kPrimitiveRestart.
u32 Geometry::indexFanOffset(PrimitiveProperty property, u32 triangle) const {
    const PrimitiveDefinition def = optimizedPrimitiveDef(property);
    if (def.mode != PrimitiveMode::e_triangle_fan || !def.indices) {
        return kPrimitiveRestart;
    }
    u32 seen = 0;
    u32 start = 0;
    while (start < def.count) {
        u32 end = start;
        while (end < def.count && def.indices[end] != kPrimitiveRestart) {
            ++end;
        }
        const u32 n = end - start;
        const u32 in_run = n > 2 ? n - 2 : 0;
        if (triangle < seen + in_run) {
            return start;
        }
        seen += in_run;
        start = end + 1;
    }
    return kPrimitiveRestart;
}

// A negative determinant of the 3x3 part means the transform mirrors, which reverses triangle
// winding.
u8 Geometry::Parity(const Matrix4d& matrix) noexcept {
    return matrix.determinant3() < 0 ? 1 : 0;
}

u8 Geometry::parity(const Matrix4d& matrix, PrimitiveMode) const noexcept {
    return Parity(matrix);
}

// The void pointer and the log are not used. For the definition channel, the vertices are indexed
// in order starting at vertexOffset(), and the channel's current mode is kept.
void Geometry::autoCalculateIndices(PrimitiveProperty property, const void*, const Matrix4d& matrix,
                                    LogPtr) {
    if (property == PrimitiveProperty::e_definition) {
        // Index the vertices in order.
        Buffer<u32> sequence;
        sequence.resize(m_vertex_count);
        for (u32 i = 0; i < m_vertex_count; ++i) {
            sequence[i] = vertexOffset() + i;
        }
        setPrimitives(property, m_channels[Slot(property)].mode, sequence);
        return;
    }
    // The definition's indices are read in place (the render channel is another column); an
    // empty definition gives an empty render channel.
    const PrimitiveDefinition def = optimizedPrimitiveDef(PrimitiveProperty::e_definition);
    const u32* source = def.indices;
    const u32 source_count = def.count;
    const PrimitiveMode mode = def.mode;

    Buffer<u32> list;
    PrimitiveMode list_mode = mode;
    const u32 offset = vertexOffset();
    if (mode == PrimitiveMode::e_triangles) {
        // A list gives at most as many entries as it has: written straight into the channel.
        Channel& target = m_channels[Slot(property)];
        target.mode = PrimitiveMode::e_triangles;
        target.indices.clear();
        target.indices.resize(source_count);
        u32* out = target.indices.data();
        u32 written = 0;
        // Swapping b and c restores the facing under a mirroring transform; for example, (0,1,2)
        // becomes (0,2,1).
        const bool flip = Parity(matrix) == 1;
        TriangleExtractor::ForEachTriangle(mode, source, source_count, offset, m_vertex_count,
                                           [&](u32 a, u32 b, u32 c) {
                                               out[written] = offset + a;
                                               out[written + 1] = offset + (flip ? c : b);
                                               out[written + 2] = offset + (flip ? b : c);
                                               written += 3;
                                           });
        // Shrinks the column to the entries actually written, so the rows reserved from
        // source_count but left unused are dropped.
        target.indices.resize(written);
        target.offset = 0;
        target.count = written;
        return;
    }
    // Other triangle modes are collected into a temporary buffer, with source_count used only as a
    // reserve hint, and then stored as a plain triangle list by setPrimitives.
    if (TriangleExtractor::IsTriangleMode(mode)) {
        list_mode = PrimitiveMode::e_triangles;
        const bool flip = Parity(matrix) == 1;
        list.reserve(source_count);
        TriangleExtractor::ForEachTriangle(mode, source, source_count, offset, m_vertex_count,
                                           [&](u32 a, u32 b, u32 c) {
                                               list.push_back(offset + a);
                                               list.push_back(offset + (flip ? c : b));
                                               list.push_back(offset + (flip ? b : c));
                                           });
    } else if (TriangleExtractor::IsLineMode(mode)) {
        list_mode = PrimitiveMode::e_lines;
        TriangleExtractor::ForEachSegment(mode, source, source_count, offset, m_vertex_count,
                                          [&](u32 a, u32 b) {
                                              list.push_back(offset + a);
                                              list.push_back(offset + b);
                                          });
    } else {
        list_mode = PrimitiveMode::e_points;
        TriangleExtractor::ForEachPoint(mode, source, source_count, offset, m_vertex_count,
                                        [&](u32 a) { list.push_back(offset + a); });
    }
    setPrimitives(property, list_mode, list);
}

// Columns stay allocated but empty, so the set of properties is kept; primitive modes are kept as
// well.
void Geometry::clearVerticesAndPrimitives() {
    for (auto& column : m_columns) {
        if (column) {
            column->clear();
        }
    }
    m_vertex_count = 0;
    for (u32 i = 0; i < kPrimitivePropertyCount; ++i) {
        clearPrimitives(static_cast<PrimitiveProperty>(i));
    }
    invalidateBounds();
    ++m_revision;
}

// Does nothing unless changed is set. The revision is bumped even when the property has no column.
void Geometry::updateVertexColumn(VertexProperty property, bool changed) {
    if (!changed) {
        return;
    }
    if (property == VertexProperty::e_position) {
        invalidateBounds();
    }
    if (auto& column = m_columns[Slot(property)]) {
        column->markModified();
    }
    ++m_revision;
}

void Geometry::updateVertexColumns(bool positions_changed, bool others_changed) {
    if (positions_changed) {
        updateVertexColumn(VertexProperty::e_position, true);
    }
    if (others_changed) {
        // Starts at 1 to skip slot 0, the positions, which have their own flag.
        for (u32 i = 1; i < kVertexPropertyCount; ++i) {
            updateVertexColumn(static_cast<VertexProperty>(i), true);
        }
    }
}

void Geometry::updatePrimitiveColumn(PrimitiveProperty property, bool changed) {
    if (changed) {
        m_channels[Slot(property)].indices.markModified();
        ++m_revision;
    }
}

void Geometry::updatePrimitiveColumns(bool changed) {
    for (u32 i = 0; i < kPrimitivePropertyCount; ++i) {
        updatePrimitiveColumn(static_cast<PrimitiveProperty>(i), changed);
    }
}

// Also clears the explicit flag, so bounds given through setBounds are discarded at the next
// position change.
void Geometry::invalidateBounds() noexcept {
    std::lock_guard guard(m_bounds_mutex);
    m_bounds_valid = false;
    m_bounds_explicit = false;
}

// Computed lazily while holding the mutex, then cached. Only the first min(rowCount, vertex count)
// rows are read, and rows with a non-finite coordinate are skipped.
Bounds3d Geometry::bounds() const {
    std::lock_guard guard(m_bounds_mutex);
    if (m_bounds_valid) {
        return m_bounds;
    }
    Bounds3d box;
    if (const TableColumnBuffer<float>* p = positions()) {
        const float* v = p->data();
        const u32 rows = std::min(p->rowCount(), m_vertex_count);
        float lo[3] = {std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity()};
        float hi[3] = {-lo[0], -lo[1], -lo[2]};
        for (u32 r = 0; r < rows; ++r, v += 3) {
            if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))) {
                continue;
            }
            for (u32 c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], v[c]);
                hi[c] = std::max(hi[c], v[c]);
            }
        }
        // lo stays at +infinity when no finite vertex was seen, so this test leaves the default
        // Bounds3d, which is cached as well.
        if (lo[0] <= hi[0]) {
            box = Bounds3d(Vector3d(double(lo[0]), double(lo[1]), double(lo[2])),
                           Vector3d(double(hi[0]), double(hi[1]), double(hi[2])));
        }
    }
    m_bounds = box;
    m_bounds_valid = true;
    return box;
}

// The given box is used as-is until the next invalidateBounds.
void Geometry::setBounds(const Bounds3d& bounds) {
    std::lock_guard guard(m_bounds_mutex);
    m_bounds = bounds;
    m_bounds_valid = true;
    m_bounds_explicit = true;
}

}  // namespace Kavro
