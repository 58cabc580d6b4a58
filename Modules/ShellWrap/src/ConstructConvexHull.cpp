/*
 * Builds a convex hull triangle mesh from a geometry's vertex positions. ReadPositions copies the
 * positions into a buffer. IsDegeneratePointSet then decides between the chosen hull builder and
 * the planar fallback picked by the coplanar policy, and WriteMesh replaces the output's vertices
 * and primitives with the kept points and the triangles. Because all positions are copied before
 * WriteMesh clears the output, input and output may be the same geometry.
 */
#include "ShellWrap/ConstructConvexHull.h"

#include <algorithm>
#include <cmath>

#include "HullDegeneracy.h"
#include "Plintor/Time.h"
#include "ShellWrap/GiftWrappingHull.h"
#include "ShellWrap/IncrementalHull.h"
#include "ShellWrap/QuickHull.h"

namespace Kavro {

namespace {

// Marks a point not yet renumbered and, inside a triangle, an index that had no point.
constexpr u32 kUnmapped = 0xFFFFFFFFu;

template <class T>
Buffer<Vector<3, T>> ReadPositions(const Geometry& input) {
    Buffer<Vector<3, T>> points;
    const u32 count = input.vertexCount();
    points.reserve(count);
    const TableColumn* column = input.findColumn(VertexProperty::e_position);
    // At most three components are read, and rows are taken from the geometry's vertexOffset
    // onward.
    const u32 components = column ? std::min(column->componentCount(), 3u) : 0u;
    for (u32 i = 0; i < count; ++i) {
        // Missing components read as 0; a missing column as NaN, which the builders refuse.
        Vector<3, T> p(column ? T(0) : T(NAN));
        for (u32 c = 0; c < components; ++c) {
            p[c] = T(column->getDouble(input.vertexOffset() + i, c));
        }
        points.push_back(p);
    }
    return points;
}

template <class T>
void WriteMesh(Geometry& output, const Buffer<Vector<3, T>>& points,
               Buffer<Vector<3, unsigned int>>& triangles, HullVertexMode vertexMode) {
    output.clearVerticesAndPrimitives();
    output.setGeometryType(GeometryType::e_triangles);
    output.setPrimitiveMode(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles);

    Buffer<Vector<3, T>> keptStorage;
    const Buffer<Vector<3, T>>* kept = &points;
    // Example: triangles (5, 2, 7) and (2, 7, 9) become (0, 1, 2) and (1, 2, 3), and keptStorage
    // holds points 5, 2, 7, 9 in that order.
    if (vertexMode == HullVertexMode::e_used_points) {
        // Renumber the used points in order of first use.
        Buffer<u32> map(points.size(), kUnmapped);
        for (auto& t : triangles) {
            for (u32 k = 0; k < 3; ++k) {
                u32& index = t[k];
                // An index past the points has no vertex; it is marked, and the writer below then
                // spoils its whole triangle.
                if (index >= points.size()) {
                    index = kUnmapped;
                    continue;
                }
                if (map[index] == kUnmapped) {
                    map[index] = keptStorage.size();
                    keptStorage.push_back(points[index]);
                }
                index = map[index];
            }
        }
        kept = &keptStorage;
    }
    // In e_all_points mode kept is the input buffer itself, so output vertex i is input point i
    // and the triangle indices need no change.
    const u32 first = output.addVertices(kept->size());
    TableColumn& column = output.column(VertexProperty::e_position);
    // Only the components the output column has are written; with fewer than three, the remaining
    // coordinates are dropped.
    const u32 components = std::min(column.componentCount(), 3u);
    for (u32 i = 0; i < kept->size(); ++i) {
        for (u32 c = 0; c < components; ++c) {
            column.setDouble(first + i, c, double((*kept)[i][c]));
        }
    }
    output.updateVertexColumn(VertexProperty::e_position);

    const u32 entries = 3 * triangles.size();
    output.setPrimitiveRange(PrimitiveProperty::e_definition, 0, entries);
    TableColumnBuffer<u32>& indices = output.indexColumn(PrimitiveProperty::e_definition);
    const u32 base = output.indexOffset(PrimitiveProperty::e_definition);
    for (u32 i = 0; i < triangles.size(); ++i) {
        const auto& t = triangles[i];
        // A triangle with any unmapped corner gets all three entries set to kUnmapped, not just
        // the one, so no entry of it points at a vertex.
        const bool broken = t[0] == kUnmapped || t[1] == kUnmapped || t[2] == kUnmapped;
        for (u32 k = 0; k < 3; ++k) {
            // Triangle indices count from the output's vertexOffset.
            indices(base + 3 * i + k) = broken ? kUnmapped : output.vertexOffset() + t[k];
        }
    }
    output.autoCalculateIndices(PrimitiveProperty::e_render, nullptr, Matrix4d::Identity(),
                                LogPtr());
    output.updatePrimitiveColumns(true);
    output.updateModifiedTime(Time::SystemTime());
}

}  // namespace

template <class T>
void ConstructConvexHull(const Geometry& input, Geometry& output, HullAlgorithm algorithm,
                         HullVertexMode vertexMode, HullCoplanarPolicy coplanarPolicy, T epsilon) {
    const Buffer<Vector<3, T>> points = ReadPositions<T>(input);
    Buffer<Vector<3, unsigned int>> triangles;
    // When the set is degenerate the builders are skipped. An algorithm value outside the three
    // cases leaves triangles empty, and WriteMesh still runs with no triangles.
    if (!IsDegeneratePointSet(points, epsilon)) {
        switch (algorithm) {
            case HullAlgorithm::e_quick_hull:
                QuickHull<T>::Build(points, triangles, epsilon);
                break;
            case HullAlgorithm::e_incremental:
                IncrementalHull<T>::Build(points, triangles, epsilon);
                break;
            case HullAlgorithm::e_gift_wrapping:
                GiftWrappingHull<T>::Build(points, triangles, epsilon);
                break;
        }
    } else {
        switch (coplanarPolicy) {
            case HullCoplanarPolicy::e_keep_output:
                // e_keep_output returns before WriteMesh, so the output keeps whatever it held,
                // even when it is the input.
                return;
            case HullCoplanarPolicy::e_planar:
                ComputePlanarHullFallback<T>(points, epsilon, false, triangles);
                break;
            case HullCoplanarPolicy::e_planar_both_sides:
                ComputePlanarHullFallback<T>(points, epsilon, true, triangles);
                break;
        }
    }
    // A coplanar policy outside the three cases also reaches here, with no triangles.
    WriteMesh(output, points, triangles, vertexMode);
}

template SHELLWRAP_EXPORT void ConstructConvexHull<float>(const Geometry&, Geometry&, HullAlgorithm,
                                                          HullVertexMode, HullCoplanarPolicy,
                                                          float);
template SHELLWRAP_EXPORT void ConstructConvexHull<double>(const Geometry&, Geometry&,
                                                           HullAlgorithm, HullVertexMode,
                                                           HullCoplanarPolicy, double);

}  // namespace Kavro
