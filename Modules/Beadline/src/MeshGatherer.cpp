/*
 * Builds one indexed triangle mesh from a model tree. The model iterator visits each accepted
 * model's geometry, the triangle extractor hands over each triangle's corners already transformed,
 * and a hash map from exact corner bits to vertex index merges corners met more than once. A
 * triangle whose corners collapse onto shared vertices is dropped, and any NaN or infinite corner
 * is reported through the result's flag.
 */
#include "MeshGatherer.h"

#include <cstring>
#include <unordered_map>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintToolpath.h"
#include "Scenia/Geometry.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/TriangleExtractor.h"

namespace Kavro {
namespace {

// Positions compare by the raw bits of their three doubles, so 0.0 and -0.0 give two vertices,
// while NaNs with identical bits share one.
struct PointKey {
    u64 bits[3];
    bool operator==(const PointKey& other) const noexcept {
        return std::memcmp(bits, other.bits, sizeof bits) == 0;
    }
};

struct PointHash {
    size_t operator()(const PointKey& key) const noexcept {
        // Each of the three words is folded in by xor, multiply and a right shift, so all three
        // coordinates affect the bucket.
        u64 h = 1469598103934665603ull;
        for (u64 b : key.bits) {
            h = (h ^ b) * 1099511628211ull;
            h ^= h >> 29;
        }
        return size_t(h);
    }
};

}  // namespace

bool IsPrintPreviewPart(const Model& model) {
    const String type = model.typeName();
    return model.hasFlag(ModelFlag::e_print_preview) || type == BeadlinePreview::TypeName() ||
           type == PrintToolpath::TypeName();
}

GatheredMesh GatherMesh(const Model& root, const Matrix4d& base,
                        const std::function<bool(const Model&)>& accept) {
    GatheredMesh out;
    MeshDefinition& mesh = out.mesh;
    std::unordered_map<PointKey, u32, PointHash> vertex_of;
    ModelIterator iterator(root);
    if (accept) {
        iterator.setFilter(accept);
    }
    iterator.parseAll([&](const Model& model, const DynamicPointer<Geometry>& geometry) {
        if (!geometry) {
            return true;
        }
        const Matrix4d m = geometry->transform() * model.getCompleteTransform() * base;
        // The definition channel is used whenever it has primitives; otherwise the render channel
        // supplies the triangles.
        const PrimitiveProperty channel =
            geometry->primitiveCount(PrimitiveProperty::e_definition) > 0
                ? PrimitiveProperty::e_definition
                : PrimitiveProperty::e_render;
        TriangleExtractor::ForEachTransformedTriangle(
            *geometry, channel, m, [&](const Vector3d(&p)[3]) {
                Vector<3, u32> triangle;
                for (u32 k = 0; k < 3; ++k) {
                    // A non-finite corner is still added as a vertex; only the flag tells the
                    // caller that the mesh cannot be sliced.
                    if (!p[k].isFinite()) {
                        out.non_finite = true;
                    }
                    PointKey key;
                    std::memcpy(key.bits, &p[k][0], sizeof key.bits);
                    // The index offered is the current vertex count, which is exactly where the
                    // new vertex lands when it is first met, so indices stay dense and in
                    // insertion order.
                    const auto [it, added] = vertex_of.try_emplace(key, mesh.vertices.size());
                    if (added) {
                        mesh.vertices.push_back(p[k]);
                    }
                    triangle[k] = it->second;
                }
                // Corners merged onto the same vertex would make a degenerate triangle, so only
                // triangles with three distinct indices are kept.
                if (triangle[0] != triangle[1] && triangle[1] != triangle[2] &&
                    triangle[0] != triangle[2]) {
                    mesh.triangles.push_back(triangle);
                }
            });
        return true;
    });
    return out;
}

}  // namespace Kavro
