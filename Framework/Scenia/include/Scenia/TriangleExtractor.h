#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Matrix.h"
#include "Plintor/Types.h"
#include "Plintor/Vector.h"
#include "Scenia/SceneTypes.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class Geometry;

// The one reader of primitive channels. Indices are vertex rows; a row is usable when it is
// not the restart marker 0xFFFFFFFF and lies in [vertex_offset, vertex_offset + vertex_count).
// Callbacks receive indices relative to vertex_offset.
//
// - e_triangles: consecutive triples; a triple with an unusable index is dropped; a remainder
//   is dropped.
// - e_triangle_strip: runs between restart markers; triangle k of a run is
//   (v[k], v[k+1], v[k+2]) for even k and (v[k+1], v[k], v[k+2]) for odd k, so every triangle
//   keeps the run's winding.
// - e_triangle_fan: runs between restart markers; triangle k of a run is (v[0], v[k+1], v[k+2]).
// - Triangles with an unusable or repeated index are dropped; the others keep their place.
// - Line modes: e_lines pairs; e_line_strip consecutive pairs of a run; e_line_loop also closes
//   each run of three or more entries. Point and line modes give no triangle, triangle modes no
//   segment.
namespace TriangleExtractor {

inline bool Usable(u32 index, u32 vertex_offset, u32 vertex_count) noexcept {
    return index != 0xFFFFFFFFu && index >= vertex_offset && index - vertex_offset < vertex_count;
}

inline bool IsTriangleMode(PrimitiveMode mode) noexcept {
    return mode == PrimitiveMode::e_triangles || mode == PrimitiveMode::e_triangle_strip ||
           mode == PrimitiveMode::e_triangle_fan;
}
inline bool IsLineMode(PrimitiveMode mode) noexcept {
    return mode == PrimitiveMode::e_lines || mode == PrimitiveMode::e_line_strip ||
           mode == PrimitiveMode::e_line_loop;
}

// Calls fn(a, b, c) for every usable triangle.
template <class Fn>
void ForEachTriangle(PrimitiveMode mode, const u32* indices, u32 count, u32 vertex_offset,
                     u32 vertex_count, Fn&& fn) {
    if (!indices) {
        return;
    }
    auto addPrimitive = [&](u32 a, u32 b, u32 c) {
        if (!Usable(a, vertex_offset, vertex_count) || !Usable(b, vertex_offset, vertex_count) ||
            !Usable(c, vertex_offset, vertex_count) || a == b || b == c || a == c) {
            return;
        }
        fn(a - vertex_offset, b - vertex_offset, c - vertex_offset);
    };
    switch (mode) {
        case PrimitiveMode::e_triangles:
            for (u32 i = 0; i + 2 < count; i += 3) {
                addPrimitive(indices[i], indices[i + 1], indices[i + 2]);
            }
            break;
        case PrimitiveMode::e_triangle_strip:
        case PrimitiveMode::e_triangle_fan: {
            u32 start = 0;
            while (start < count) {
                u32 end = start;
                while (end < count && indices[end] != 0xFFFFFFFFu) {
                    ++end;
                }
                const u32* run = indices + start;
                const u32 n = end - start;
                for (u32 k = 0; k + 2 < n; ++k) {
                    if (mode == PrimitiveMode::e_triangle_fan) {
                        addPrimitive(run[0], run[k + 1], run[k + 2]);
                    } else if ((k & 1u) == 0) {
                        addPrimitive(run[k], run[k + 1], run[k + 2]);
                    } else {
                        addPrimitive(run[k + 1], run[k], run[k + 2]);
                    }
                }
                start = end + 1;
            }
            break;
        }
        default:
            break;
    }
}

// Calls fn(a, b) for every usable segment (both ends usable and distinct).
template <class Fn>
void ForEachSegment(PrimitiveMode mode, const u32* indices, u32 count, u32 vertex_offset,
                    u32 vertex_count, Fn&& fn) {
    if (!indices) {
        return;
    }
    auto addPrimitive = [&](u32 a, u32 b) {
        if (!Usable(a, vertex_offset, vertex_count) || !Usable(b, vertex_offset, vertex_count) ||
            a == b) {
            return;
        }
        fn(a - vertex_offset, b - vertex_offset);
    };
    if (mode == PrimitiveMode::e_lines) {
        for (u32 i = 0; i + 1 < count; i += 2) {
            addPrimitive(indices[i], indices[i + 1]);
        }
        return;
    }
    if (mode != PrimitiveMode::e_line_strip && mode != PrimitiveMode::e_line_loop) {
        return;
    }
    u32 start = 0;
    while (start < count) {
        u32 end = start;
        while (end < count && indices[end] != 0xFFFFFFFFu) {
            ++end;
        }
        const u32 n = end - start;
        for (u32 k = 0; k + 1 < n; ++k) {
            addPrimitive(indices[start + k], indices[start + k + 1]);
        }
        if (mode == PrimitiveMode::e_line_loop && n > 2) {
            addPrimitive(indices[end - 1], indices[start]);
        }
        start = end + 1;
    }
}

// Calls fn(a) for every usable point of a point channel.
template <class Fn>
void ForEachPoint(PrimitiveMode mode, const u32* indices, u32 count, u32 vertex_offset,
                  u32 vertex_count, Fn&& fn) {
    if (!indices || mode != PrimitiveMode::e_points) {
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        if (Usable(indices[i], vertex_offset, vertex_count)) {
            fn(indices[i] - vertex_offset);
        }
    }
}

SCENIA_EXPORT Buffer<Vector<3, u32>> Triangles(PrimitiveMode mode, const u32* indices, u32 count,
                                               u32 vertex_offset, u32 vertex_count);
SCENIA_EXPORT Buffer<Vector<2, u32>> Segments(PrimitiveMode mode, const u32* indices, u32 count,
                                              u32 vertex_offset, u32 vertex_count);

// A geometry's channel, relative to its vertexOffset().
SCENIA_EXPORT Buffer<Vector<3, u32>> Triangles(const Geometry& geometry,
                                               PrimitiveProperty property);
SCENIA_EXPORT Buffer<Vector<2, u32>> Segments(const Geometry& geometry, PrimitiveProperty property);
SCENIA_EXPORT u32 TriangleCount(const Geometry& geometry, PrimitiveProperty property);

template <class Fn>
void ForEachTriangle(const Geometry& geometry, PrimitiveProperty property, Fn&& fn);

// True when `m` mirrors space (negative determinant of its 3x3 part): triangles it transforms
// must swap two corners to keep facing outward.
inline bool FlipsWinding(const Matrix4d& m) noexcept {
    return m.determinant3() < 0;
}

// The one path for triangles placed by a transform (file writers, slicing, exports): calls
// fn(const Vector3d (&p)[3]) with the corners of every usable triangle transformed by `m`,
// in an order that keeps them facing outward when `m` mirrors.
template <class Fn>
void ForEachTransformedTriangle(const Geometry& geometry, PrimitiveProperty property,
                                const Matrix4d& m, Fn&& fn);

}  // namespace TriangleExtractor

}  // namespace Kavro

#include "Scenia/Geometry.h"

namespace Kavro::TriangleExtractor {

template <class Fn>
void ForEachTriangle(const Geometry& geometry, PrimitiveProperty property, Fn&& fn) {
    const PrimitiveDefinition def = geometry.optimizedPrimitiveDef(property);
    ForEachTriangle(def.mode, def.indices, def.count, geometry.vertexOffset(),
                    geometry.vertexCount(), std::forward<Fn>(fn));
}

template <class Fn>
void ForEachTransformedTriangle(const Geometry& geometry, PrimitiveProperty property,
                                const Matrix4d& m, Fn&& fn) {
    const bool flip = FlipsWinding(m);
    const u32 offset = geometry.vertexOffset();
    ForEachTriangle(geometry, property, [&](u32 a, u32 b, u32 c) {
        const Vector3d p[3] = {m.transformPoint(geometry.position(offset + a)),
                               m.transformPoint(geometry.position(offset + (flip ? c : b))),
                               m.transformPoint(geometry.position(offset + (flip ? b : c)))};
        fn(p);
    });
}

}  // namespace Kavro::TriangleExtractor
