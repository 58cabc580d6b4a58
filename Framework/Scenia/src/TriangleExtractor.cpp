/*
 * Turns primitive index data into explicit triangles or line segments by collecting what
 * ForEachTriangle and ForEachSegment report. The Geometry overloads read the optimized primitive
 * definition for a property, together with the geometry's vertex offset and count. TriangleCount
 * only tallies triangles and does not store them.
 */
#include "Scenia/TriangleExtractor.h"

namespace Kavro::TriangleExtractor {

Buffer<Vector<3, u32>> Triangles(PrimitiveMode mode, const u32* indices, u32 count,
                                 u32 vertex_offset, u32 vertex_count) {
    Buffer<Vector<3, u32>> out;
    ForEachTriangle(mode, indices, count, vertex_offset, vertex_count,
                    [&](u32 a, u32 b, u32 c) { out.emplace_back(a, b, c); });
    return out;
}

Buffer<Vector<2, u32>> Segments(PrimitiveMode mode, const u32* indices, u32 count,
                                u32 vertex_offset, u32 vertex_count) {
    Buffer<Vector<2, u32>> out;
    ForEachSegment(mode, indices, count, vertex_offset, vertex_count,
                   [&](u32 a, u32 b) { out.emplace_back(a, b); });
    return out;
}

Buffer<Vector<3, u32>> Triangles(const Geometry& geometry, PrimitiveProperty property) {
    // The definition supplies the mode, index pointer and index count; the vertex offset and count
    // come from the geometry itself.
    const PrimitiveDefinition def = geometry.optimizedPrimitiveDef(property);
    return Triangles(def.mode, def.indices, def.count, geometry.vertexOffset(),
                     geometry.vertexCount());
}

Buffer<Vector<2, u32>> Segments(const Geometry& geometry, PrimitiveProperty property) {
    const PrimitiveDefinition def = geometry.optimizedPrimitiveDef(property);
    return Segments(def.mode, def.indices, def.count, geometry.vertexOffset(),
                    geometry.vertexCount());
}

u32 TriangleCount(const Geometry& geometry, PrimitiveProperty property) {
    u32 count = 0;
    // Counting in the callback avoids building the triangle buffer that Triangles would return.
    ForEachTriangle(geometry, property, [&](u32, u32, u32) { ++count; });
    return count;
}

}  // namespace Kavro::TriangleExtractor
