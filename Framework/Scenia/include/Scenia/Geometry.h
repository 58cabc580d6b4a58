#pragma once

#include <memory>
#include <mutex>

#include "Plintor/Bounds.h"
#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/Matrix.h"
#include "Plintor/RGBColor.h"
#include "Plintor/Vector.h"
#include "Scenia/DesignObject.h"
#include "Scenia/DynamicPointer.h"
#include "Scenia/SceneTypes.h"
#include "Scenia/SceniaExport.h"
#include "Tabulo/TableColumn.h"

namespace Kavro {

constexpr u32 kPrimitiveRestart = 0xFFFFFFFFu;

// One channel's indices as stored: `count` entries from `indices` (already offset).
struct PrimitiveDefinition {
    PrimitiveMode mode = PrimitiveMode::e_triangles;
    const u32* indices = nullptr;
    u32 count = 0;
};

// Geometry: typed vertex columns (VertexProperty) and two primitive channels
// (PrimitiveProperty), each a mode and a u32 index column whose entries are vertex rows
// (vertexOffset() + i); 0xFFFFFFFF is the primitive restart marker. Read triangles and segments
// with TriangleExtractor.h, which checks every index.
//
// primitiveCount(p) is the number of index entries in channel p's range, whatever the mode.
// autoCalculateIndices(e_render) rebuilds the render channel from the definition channel in list
// form: points stay points, every line mode becomes e_lines (two entries per segment), every
// triangle mode becomes e_triangles (three per triangle); restart markers, out-of-range indices
// and degenerate triangles are dropped.
class SCENIA_EXPORT Geometry : public DesignObject {
public:
    Geometry();
    Geometry(const Geometry& other);
    Geometry& operator=(const Geometry&) = delete;
    ~Geometry() override;

    // A deep copy with a new id.
    DynamicPointer<Geometry> clone() const;

    GeometryType getGeometryType() const noexcept { return m_geometry_type; }
    void setGeometryType(GeometryType type) noexcept { m_geometry_type = type; }
    void setGeometryType(u8 type) noexcept { m_geometry_type = static_cast<GeometryType>(type); }

    // Vertices. A nonzero mode creates the column; the modes are, in order: position, normal,
    // colour, texture coordinate, tangent, bitangent, vertex flags. Existing rows are dropped.
    void setupVertexTable(u32 vertex_count, u32 position_mode = 5, u32 normal_mode = 0,
                          u32 color_mode = 0, u32 texture_mode = 0, u32 tangent_mode = 0,
                          u32 bitangent_mode = 0, u32 flag_mode = 0);
    // Resizes every vertex column (creating positions); with `keep` false the values are
    // cleared first.
    void setVertexCount(u32 count, bool keep = true);
    // Appends `count` rows; returns the first new row.
    u32 addVertices(u32 count);
    // First row of this geometry's vertices (always 0: every geometry has its own table).
    u32 vertexOffset() const noexcept { return 0; }
    u32 vertexCount() const noexcept { return m_vertex_count; }

    bool hasProperty(VertexProperty property) const noexcept;
    bool hasVertexProperty(VertexProperty property) const noexcept { return hasProperty(property); }
    // The column of a property, created (sized to vertexCount()) when missing: a change, so
    // call it under the write lock; readers use findColumn.
    TableColumn& column(VertexProperty property);
    // The column, or null when missing.
    const TableColumn* findColumn(VertexProperty property) const noexcept;
    void removeVertexProperty(VertexProperty property);

    TableColumnBuffer<float>& positions();
    const TableColumnBuffer<float>* positions() const noexcept;
    TableColumnBuffer<float>& normals();
    TableColumnBuffer<u8>& colors();
    TableColumnBuffer<double>& textureCoordinates();
    // Position of a row (NaN when out of range).
    Vector3d position(u32 row) const noexcept;
    void setPosition(u32 row, const Vector3d& position);
    // Colour of a row (white when there is no colour column).
    RGBColor color(u32 row) const noexcept;

    // Primitive channels.
    void setPrimitiveMode(PrimitiveProperty property, PrimitiveMode mode) noexcept;
    PrimitiveMode mode(PrimitiveProperty property) const noexcept;
    u32 primitiveCount(PrimitiveProperty property) const noexcept;
    // Start of the channel's range in its index column.
    u32 indexOffset(PrimitiveProperty property) const noexcept;
    // Start of this geometry's entries in its index table (always 0).
    u32 indexOffset() const noexcept { return 0; }
    // Sets the channel's range; grows the index column (new entries are restart markers).
    void setPrimitiveRange(PrimitiveProperty property, u32 offset, u32 count);
    TableColumnBuffer<u32>& primitiveColumn(PrimitiveProperty property) noexcept;
    const TableColumnBuffer<u32>& primitiveColumn(PrimitiveProperty property) const noexcept;
    TableColumnBuffer<u32>& indexColumn(PrimitiveProperty property) noexcept {
        return primitiveColumn(property);
    }
    // Replaces a channel with `count` indices (vertex rows) in `mode`.
    void setPrimitives(PrimitiveProperty property, PrimitiveMode mode, const u32* indices,
                       u32 count);
    void setPrimitives(PrimitiveProperty property, PrimitiveMode mode, const Buffer<u32>& indices) {
        setPrimitives(property, mode, indices.data(), indices.size());
    }
    // Appends one index entry to the channel's range (the range must end the column).
    void addIndex(PrimitiveProperty property, u32 index);
    void clearPrimitives(PrimitiveProperty property);
    PrimitiveDefinition optimizedPrimitiveDef(PrimitiveProperty property) const noexcept;
    PrimitiveDefinition primitiveDefinition(PrimitiveProperty property) const noexcept {
        return optimizedPrimitiveDef(property);
    }
    // Fan channel: the entry position (within the range) of the centre of fan triangle
    // `triangle` as TriangleExtractor counts them; 0xFFFFFFFF when there is no such triangle.
    u32 indexFanOffset(PrimitiveProperty property, u32 triangle) const;

    // Fills `property` from the definition channel (see above): an empty definition gives an
    // empty channel (in the list form of the definition's mode). For the definition channel
    // itself, indexes the vertices in order (0, 1, ..., n - 1) in the channel's mode. `data` is
    // unused; `matrix` is the transform the render will use (a mirroring one flips the winding of
    // render triangles). Logs nothing on success.
    void autoCalculateIndices(PrimitiveProperty property, const void* data = nullptr,
                              const Matrix4d& matrix = Matrix4d::Identity(), LogPtr log = {});
    // 1 when `matrix` mirrors (negative determinant), so triangles must be wound the other way.
    static u8 Parity(const Matrix4d& matrix) noexcept;
    u8 parity(const Matrix4d& matrix,
              PrimitiveMode mode = PrimitiveMode::e_triangles) const noexcept;

    void clearVerticesAndPrimitives();

    // Change notices for views; each bumps revision(). Vertex changes also drop cached bounds.
    void updateVertexColumn(VertexProperty property, bool changed = true);
    void updateVertexColumns(bool positions_changed = true, bool others_changed = true);
    void updatePrimitiveColumn(PrimitiveProperty property, bool changed = true);
    void updatePrimitiveColumns(bool changed = true);
    u64 revision() const noexcept { return m_revision; }

    // Bounds of the positions in the geometry's own space (before its transform), ignoring
    // non-finite values; set explicitly with setBounds until the next vertex change.
    Bounds3d bounds() const;
    void setBounds(const Bounds3d& bounds);

    // Normal setting: 1 vertex normals given, 3 computed flat. Display setting: free for views.
    u8 normalMode() const noexcept { return m_normal_mode; }
    void setNormalMode(u8 mode) noexcept { m_normal_mode = mode; }
    u8 displayMode() const noexcept { return m_display_mode; }
    void setDisplayMode(u8 mode) noexcept { m_display_mode = mode; }

private:
    struct Channel {
        PrimitiveMode mode = PrimitiveMode::e_triangles;
        u32 offset = 0;
        u32 count = 0;
        TableColumnBuffer<u32> indices{1};
    };
    void invalidateBounds() noexcept;

    GeometryType m_geometry_type = GeometryType::e_triangles;
    u32 m_vertex_count = 0;
    std::unique_ptr<TableColumn> m_columns[kVertexPropertyCount];
    Channel m_channels[kPrimitivePropertyCount];
    u8 m_normal_mode = 3;
    u8 m_display_mode = 0;
    u64 m_revision = 0;
    mutable std::mutex m_bounds_mutex;
    mutable Bounds3d m_bounds;
    mutable bool m_bounds_valid = false;
    bool m_bounds_explicit = false;
};

}  // namespace Kavro
