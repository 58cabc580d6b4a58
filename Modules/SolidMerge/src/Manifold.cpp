// The only translation unit that sees CGAL.
#include "Manifold.h"

#include "HalfedgeIndex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/boost/graph/helpers.h>
#include <CGAL/box_intersection_d.h>

namespace Kavro::CSG {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

// Exact constructions keep chained booleans free of rounding; input points (from floats) and
// the filtered predicates cost about the same as with inexact constructions.
using Kernel = CGAL::Epeck;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
using VertexIndex = Mesh::Vertex_index;

}  // namespace

struct Manifold::Impl {
    Mesh mesh;
    Error status = Error::NoError;
    // Triangle pairs that cross, when the solid was refused for crossing itself.
    std::size_t selfIntersections = 0;
    // Distance within which vertices may be joined to mend crossings of the rounded output.
    double tolerance = 0.0;
    // The points are the floats the solid was built from: rounding them changes nothing.
    bool floatPoints = false;
    // Built from a mesh whose crossings were not searched yet; the first operation that needs it
    // searches them (Searched) and keeps the outcome here.
    bool unchecked = false;
    mutable std::once_flag searchOnce;
    mutable std::atomic<bool> searched{false};
    // After the search: the mended or refused solid, or null when nothing crossed.
    mutable std::shared_ptr<const Impl> searchOutcome;
    // For a failed operation: the operand (1 first, 2 second) that carried the failure.
    int failedOperand = 0;
};

namespace {

// The solid as known now: the outcome of its search for crossings once that has run.
const std::shared_ptr<const Manifold::Impl>& Current(
    const std::shared_ptr<const Manifold::Impl>& impl) {
    return impl && impl->searched.load() && impl->searchOutcome ? impl->searchOutcome : impl;
}

// Corners are 3 * triangle + k; corner c starts the edge tris[c] -> tris[Next(c)].
std::size_t Next(std::size_t c) {
    return c - c % 3 + (c + 1) % 3;
}
std::size_t Previous(std::size_t c) {
    return c - c % 3 + (c + 2) % 3;
}

// A closed oriented 2-manifold has every directed edge once, each with its reverse. A vertex on
// several fans of triangles (two solids meeting in a point) is split: every fan after the first
// gets a copy of it, appended to `positions`, and `splitFrom` records the vertex each copy came
// from. On success `opposite` holds, per corner, the corner that starts the reverse edge.
bool LinkCorners(std::vector<std::uint32_t>& tris, std::vector<std::array<double, 3>>& positions,
                 std::vector<std::uint32_t>& opposite,
                 std::vector<std::pair<std::uint32_t, std::uint32_t>>& splitFrom) {
    const auto vertexCount = std::uint32_t(positions.size());
    {
        const HalfedgeIndex halfedges(tris, vertexCount);
        if (halfedges.hasRepeatedEdge()) {
            return false;
        }
        opposite.resize(tris.size());
        for (std::size_t c = 0; c < tris.size(); ++c) {
            const std::uint32_t to = tris[Next(c)];
            const std::uint32_t t = halfedges.find(to, tris[c]);
            if (t == HalfedgeIndex::npos) {
                return false;
            }
            opposite[c] = 3 * t + (tris[3 * t] == to ? 0 : (tris[3 * t + 1] == to ? 1 : 2));
        }
    }
    // Walk the fan of each corner; a vertex met again from a fresh corner has two fans.
    std::vector<bool> cornerSeen(tris.size(), false);
    std::vector<bool> vertexSeen(vertexCount, false);
    for (std::size_t c0 = 0; c0 < tris.size(); ++c0) {
        if (cornerSeen[c0]) {
            continue;
        }
        const std::uint32_t v = tris[c0];
        std::uint32_t fanVertex = v;
        if (vertexSeen[v]) {
            fanVertex = std::uint32_t(positions.size());
            positions.push_back(positions[v]);
            splitFrom.emplace_back(fanVertex, v);
        }
        vertexSeen[v] = true;
        for (std::size_t c = c0; !cornerSeen[c]; c = opposite[Previous(c)]) {
            cornerSeen[c] = true;
            tris[c] = fanVertex;
        }
    }
    return true;
}

// Fills an empty mesh from validated corners, without the searches of add_face.
void Assemble(const std::vector<std::array<double, 3>>& positions,
              const std::vector<std::uint32_t>& tris, const std::vector<std::uint32_t>& opposite,
              Mesh& mesh) {
    const std::size_t triCount = tris.size() / 3;
    mesh.reserve(Mesh::size_type(positions.size()), Mesh::size_type(tris.size() / 2),
                 Mesh::size_type(triCount));
    for (const auto& p : positions) {
        mesh.add_vertex(Point(p[0], p[1], p[2]));
    }
    std::vector<Mesh::Halfedge_index> halfedge(tris.size());
    for (std::size_t c = 0; c < tris.size(); ++c) {
        if (tris[c] < tris[Next(c)]) {
            halfedge[c] = mesh.add_edge();
            halfedge[opposite[c]] = mesh.opposite(halfedge[c]);
        }
    }
    for (std::size_t t = 0; t < triCount; ++t) {
        const Mesh::Face_index f = mesh.add_face();
        mesh.set_halfedge(f, halfedge[3 * t]);
        for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) {
            const VertexIndex target(tris[Next(c)]);
            mesh.set_target(halfedge[c], target);
            mesh.set_next(halfedge[c], halfedge[Next(c)]);
            mesh.set_face(halfedge[c], f);
            mesh.set_halfedge(target, halfedge[c]);
        }
    }
}

// Drops triangles with a repeated corner, and pairs of triangles on the same three corners
// facing opposite ways (a sliver closed onto itself); renumbers the vertices in order of first
// use. `tris` holds indices into `all` on entry and into the returned positions on return.
// `map`, when given, receives the new index of each old vertex (0xFFFFFFFF when dropped).
std::vector<std::array<double, 3>> Compact(const std::vector<std::array<double, 3>>& all,
                                           std::vector<std::uint32_t>& tris,
                                           std::vector<std::uint32_t>* map = nullptr) {
    std::vector<std::uint32_t> kept;
    kept.reserve(tris.size());
    std::vector<std::array<std::uint32_t, 4>> sorted;  // sorted corners, triangle
    for (std::size_t t = 0; t < tris.size() / 3; ++t) {
        std::array<std::uint32_t, 3> c{tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]};
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) {
            continue;
        }
        std::sort(c.begin(), c.end());
        sorted.push_back({c[0], c[1], c[2], std::uint32_t(t)});
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<bool> dropped(tris.size() / 3, false);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const auto& p = sorted[i];
        const auto& q = sorted[i + 1];
        if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) {
            // Same corners: opposite orientations cancel; an exact repeat is left to fail.
            const std::uint32_t* x = &tris[3 * std::size_t(p[3])];
            const std::uint32_t* y = &tris[3 * std::size_t(q[3])];
            const int shift = y[0] == x[0] ? 0 : (y[1] == x[0] ? 1 : 2);
            if (y[(shift + 1) % 3] != x[1]) {
                dropped[p[3]] = dropped[q[3]] = true;
                ++i;
            }
        }
    }
    std::vector<bool> used(tris.size() / 3, false);
    for (const auto& p : sorted) {
        used[p[3]] = !dropped[p[3]];
    }
    const std::uint32_t unused = 0xFFFFFFFFu;
    std::vector<std::uint32_t> compact(all.size(), unused);
    std::vector<std::array<double, 3>> positions;
    for (std::size_t t = 0; t < tris.size() / 3; ++t) {
        if (!used[t]) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            std::uint32_t& v = compact[tris[3 * t + k]];
            if (v == unused) {
                v = std::uint32_t(positions.size());
                positions.push_back(all[tris[3 * t + k]]);
            }
            kept.push_back(v);
        }
    }
    tris = std::move(kept);
    if (map) {
        *map = std::move(compact);
    }
    return positions;
}

// Turns a closed mesh that encloses negative volume inside out.
void Orient(const std::vector<std::array<double, 3>>& positions, std::vector<std::uint32_t>& tris) {
    const std::size_t triCount = tris.size() / 3;
    double volume = 0.0;
    for (std::size_t t = 0; t < triCount; ++t) {
        const auto& a = positions[tris[3 * t]];
        const auto& b = positions[tris[3 * t + 1]];
        const auto& c = positions[tris[3 * t + 2]];
        volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    if (volume < 0.0) {
        for (std::size_t t = 0; t < triCount; ++t) {
            std::swap(tris[3 * t + 1], tris[3 * t + 2]);
        }
    }
}

// True when the halfedge structure is sound: every face a closed loop of three.
bool IsSoundClosedTriangleMesh(const Mesh& mesh) {
    return CGAL::is_valid_polygon_mesh(mesh) && CGAL::is_triangle_mesh(mesh) &&
           CGAL::is_closed(mesh);
}

using FacePair = std::pair<Mesh::Face_index, Mesh::Face_index>;

// Vertex positions in the inexact-constructions kernel, by vertex index.
struct FastPointMap {
    using key_type = VertexIndex;
    using value_type = CGAL::Epick::Point_3;
    using reference = const value_type&;
    using category = boost::readable_property_map_tag;
    const std::vector<value_type>* points;
    friend reference get(const FastPointMap& map, VertexIndex v) { return (*map.points)[v.idx()]; }
};

// Pointers to the boxes: box ids are box addresses, so the search must sort pointers, never
// the boxes themselves (moved boxes change their ids, and the sort runs past its range).
template <class Box>
std::vector<const Box*> Pointers(const std::vector<Box>& boxes) {
    std::vector<const Box*> pointers;
    pointers.reserve(boxes.size());
    for (const Box& box : boxes) {
        pointers.push_back(&box);
    }
    return pointers;
}

// Faces that may cross: those with a corner flagged in `moved`, and every face whose box meets
// the box of one of those.
std::vector<Mesh::Face_index> FacesNearMoved(const Mesh& mesh, const std::vector<bool>& moved,
                                             const std::vector<CGAL::Epick::Point_3>& points) {
    using Box =
        CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::size_t,
                                                  CGAL::Box_intersection_d::ID_FROM_BOX_ADDRESS>;
    std::vector<Box> movedBoxes, otherBoxes;
    std::vector<bool> near(mesh.number_of_faces() + mesh.number_of_removed_faces(), false);
    for (const Mesh::Face_index f : mesh.faces()) {
        CGAL::Bbox_3 box;
        bool touched = false;
        for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            box += points[v.idx()].bbox();
            touched = touched || moved[v.idx()];
        }
        (touched ? movedBoxes : otherBoxes).emplace_back(box, std::size_t(f.idx()));
        near[f.idx()] = touched;
    }
    // Moved faces are near anyway: only the others are looked up against them.
    const auto cutoff = std::ptrdiff_t(2.0 * std::sqrt(double(mesh.number_of_faces())));
    std::vector<const Box*> movedPtrs = Pointers(movedBoxes), otherPtrs = Pointers(otherBoxes);
    CGAL::box_intersection_d(
        movedPtrs.begin(), movedPtrs.end(), otherPtrs.begin(), otherPtrs.end(),
        [&](const Box* a, const Box* b) { near[a->info()] = near[b->info()] = true; }, cutoff);
    std::vector<Mesh::Face_index> faces;
    for (const Mesh::Face_index f : mesh.faces()) {
        if (near[f.idx()]) {
            faces.push_back(f);
        }
    }
    return faces;
}

using FastPoint = CGAL::Epick::Point_3;

// Triangle pairs that cross. With `moved` (per vertex, for a mesh whose other vertices are
// those of a surface known not to cross itself), only faces near moved corners are searched.
// With `at` (per vertex index), the triangles are taken on those points instead of the mesh's.
std::size_t CrossingPairs(const Mesh& mesh, std::vector<FacePair>& pairs,
                          const std::vector<bool>* moved = nullptr,
                          const std::vector<FastPoint>* at = nullptr) {
    pairs.clear();
    // The points of a mesh built from floats are doubles exactly: the filtered predicates of the
    // inexact-constructions kernel decide on them exactly, without lazy exact triangles.
    using Fast = CGAL::Epick;
    std::vector<Fast::Point_3> own;
    if (!at) {
        own.resize(mesh.number_of_vertices() + mesh.number_of_removed_vertices());
        for (const VertexIndex v : mesh.vertices()) {
            const Point& p = mesh.point(v);
            own[v.idx()] = Fast::Point_3(CGAL::to_double(p.x()), CGAL::to_double(p.y()),
                                         CGAL::to_double(p.z()));
        }
    }
    const std::vector<Fast::Point_3>& points = at ? *at : own;
    const auto parameters =
        CGAL::parameters::vertex_point_map(FastPointMap{&points}).geom_traits(Fast());
    if (moved) {
        PMP::self_intersections(FacesNearMoved(mesh, *moved, points), mesh,
                                std::back_inserter(pairs), parameters);
    } else {
        PMP::self_intersections(mesh, std::back_inserter(pairs), parameters);
    }
    // The search reports pairs in no fixed order; the mending depends on it.
    for (FacePair& pair : pairs) {
        if (pair.second < pair.first) {
            std::swap(pair.first, pair.second);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    // Two fans of a split vertex (or of two vertices on one point, as a mended result holds
    // them) touch in that point without crossing.
    const auto touchOnly = [&](const FacePair& pair) {
        const auto corners = [&](Mesh::Face_index f) {
            std::array<VertexIndex, 3> c;
            int k = 0;
            for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
                c[k++] = v;
            }
            return c;
        };
        for (const VertexIndex p : corners(pair.first)) {
            for (const VertexIndex q : corners(pair.second)) {
                if (p == q || points[p.idx()] != points[q.idx()]) {
                    continue;
                }
                // Triangles (p, a, b) and (p, c, d) on one point meet elsewhere exactly when the
                // edge opposite p in one meets the other triangle.
                const auto triangle = [&](Mesh::Face_index f) {
                    const Mesh::Halfedge_index h = mesh.halfedge(f);
                    return Fast::Triangle_3(points[mesh.source(h).idx()],
                                            points[mesh.target(h).idx()],
                                            points[mesh.target(mesh.next(h)).idx()]);
                };
                const auto opposite = [&](Mesh::Face_index f, VertexIndex v) {
                    Mesh::Halfedge_index h = mesh.halfedge(f);
                    while (mesh.target(h) != v) {
                        h = mesh.next(h);
                    }
                    return Fast::Segment_3(points[mesh.target(mesh.next(h)).idx()],
                                           points[mesh.source(h).idx()]);
                };
                return !CGAL::do_intersect(opposite(pair.first, p), triangle(pair.second)) &&
                       !CGAL::do_intersect(opposite(pair.second, q), triangle(pair.first));
            }
        }
        return false;
    };
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), touchOnly), pairs.end());
    return pairs.size();
}

// Joins each vertex of a crossing triangle (and of the triangles around it) with the other
// such vertices within `tolerance`: rounding a cut to floats leaves slivers whose corners lie
// closer than that, and folding them over is what makes the triangles cross.
bool WeldCrossings(const Mesh& mesh, const std::vector<FacePair>& pairs, double tolerance,
                   std::vector<std::array<double, 3>>& positions,
                   std::vector<std::uint32_t>& tris) {
    std::vector<bool> marked(positions.size(), false);
    std::vector<std::uint32_t> near;
    const auto mark = [&](VertexIndex v) {
        if (v.idx() < marked.size() && !marked[v.idx()]) {
            marked[v.idx()] = true;
            near.push_back(std::uint32_t(v.idx()));
        }
    };
    for (const FacePair& pair : pairs) {
        for (const Mesh::Face_index f : {pair.first, pair.second}) {
            for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
                for (const VertexIndex w : CGAL::vertices_around_target(mesh.halfedge(v), mesh)) {
                    mark(w);
                }
                mark(v);
            }
        }
    }
    std::sort(near.begin(), near.end(),
              [&](std::uint32_t a, std::uint32_t b) { return positions[a][0] < positions[b][0]; });
    std::vector<std::uint32_t> parent(positions.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&](std::uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    bool joined = false;
    for (std::size_t i = 0; i < near.size(); ++i) {
        const auto& p = positions[near[i]];
        for (std::size_t j = i + 1; j < near.size() && positions[near[j]][0] - p[0] <= tolerance;
             ++j) {
            const auto& q = positions[near[j]];
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            if (dx * dx + dy * dy + dz * dz > tolerance * tolerance) {
                continue;
            }
            const std::uint32_t a = find(near[i]);
            const std::uint32_t b = find(near[j]);
            if (a != b) {
                parent[std::max(a, b)] = std::min(a, b);
                joined = true;
            }
        }
    }
    if (!joined) {
        return false;
    }
    for (std::uint32_t& v : tris) {
        v = find(v);
    }
    positions = Compact(positions, tris);
    return true;
}

// Flips the long edge of each crossing triangle that is a cap: a corner within `tolerance` of
// the opposite edge (between its ends), which rounding can push across it. The cap and its
// neighbour over that edge become two triangles fanned from the near corner; the surface moves
// by less than the tolerance. Triangle indices are those of the mesh the pairs were found in.
bool FlipCaps(const std::vector<FacePair>& pairs, double tolerance,
              const std::vector<std::array<double, 3>>& positions,
              std::vector<std::uint32_t>& tris) {
    const auto vertexCount = std::uint32_t(positions.size());
    const HalfedgeIndex halfedges(tris, vertexCount);
    std::vector<bool> changed(tris.size() / 3, false);
    const auto sub = [&](std::uint32_t a, std::uint32_t b) {
        return std::array<double, 3>{positions[a][0] - positions[b][0],
                                     positions[a][1] - positions[b][1],
                                     positions[a][2] - positions[b][2]};
    };
    const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    bool flipped = false;
    for (const FacePair& pair : pairs) {
        for (const Mesh::Face_index f : {pair.first, pair.second}) {
            const std::size_t t = f.idx();
            if (3 * t + 2 >= tris.size() || changed[t]) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = tris[3 * t + k];
                const std::uint32_t a = tris[3 * t + (k + 1) % 3];
                const std::uint32_t b = tris[3 * t + (k + 2) % 3];
                const auto edge = sub(b, a);
                const auto offset = sub(v, a);
                const double length2 = dot(edge, edge);
                const double along = dot(offset, edge);
                if (!(length2 > 0.0) || along <= 0.0 || along >= length2 ||
                    dot(offset, offset) - along * along / length2 > tolerance * tolerance) {
                    continue;
                }
                const std::uint32_t s = halfedges.find(b, a);
                if (s == HalfedgeIndex::npos || changed[s]) {
                    continue;
                }
                const std::uint32_t* other = &tris[3 * std::size_t(s)];
                const std::uint32_t x =
                    other[0] != a && other[0] != b
                        ? other[0]
                        : (other[1] != a && other[1] != b ? other[1] : other[2]);
                if (x == v || halfedges.find(v, x) != HalfedgeIndex::npos ||
                    halfedges.find(x, v) != HalfedgeIndex::npos) {
                    continue;
                }
                const std::array<std::uint32_t, 6> fan{v, a, x, v, x, b};
                std::copy(fan.begin(), fan.begin() + 3, tris.begin() + 3 * t);
                std::copy(fan.begin() + 3, fan.end(), tris.begin() + 3 * std::size_t(s));
                changed[t] = changed[s] = true;
                flipped = true;
                break;
            }
        }
    }
    return flipped;
}

// Orients, links and assembles the triangles into `mesh` (emptied first).
Error Solidify(std::vector<std::array<double, 3>>& positions, std::vector<std::uint32_t>& tris,
               std::vector<std::pair<std::uint32_t, std::uint32_t>>& splitFrom, Mesh& mesh) {
    mesh.clear();
    splitFrom.clear();
    Orient(positions, tris);
    std::vector<std::uint32_t> opposite;
    if (!LinkCorners(tris, positions, opposite, splitFrom)) {
        return Error::NotManifold;
    }
    Assemble(positions, tris, opposite, mesh);
    return IsSoundClosedTriangleMesh(mesh) ? Error::NoError : Error::NotManifold;
}

void MendCrossings(std::vector<std::array<double, 3>>& positions, std::vector<std::uint32_t>& tris,
                   Manifold::Impl& impl, const std::vector<bool>* moved, bool* repaired);

enum class Search { Now, Later };

// Builds the solid of a float mesh into `impl`. With Search::Now, crossings within the tolerance
// (the mesh's, or 1e-6 of its bounding box diagonal) are mended (`repaired` tells whether that
// happened) and a mesh that still crosses itself is refused; with Search::Later the solid is
// marked for a search by the first operation that needs one. With `moved` (per vertex of `in`),
// the first search for crossings looks only near the flagged vertices: the others are those of
// a surface that does not cross itself.
void Build(const MeshGL& in, Manifold::Impl& impl, bool* repaired = nullptr,
           const std::vector<bool>* moved = nullptr, Search search = Search::Now) {
    impl.status = Error::NoError;
    impl.floatPoints = true;
    if (repaired) {
        *repaired = false;
    }
    if (in.numProp < 3) {
        impl.status = Error::MissingPositionProperties;
        return;
    }
    if (in.vertProperties.size() % in.numProp != 0) {
        impl.status = Error::PropertiesWrongLength;
        return;
    }
    if (in.mergeFromVert.size() != in.mergeToVert.size()) {
        impl.status = Error::MergeVectorsDifferentLengths;
        return;
    }
    if (in.triVerts.size() % 3 != 0) {
        impl.status = Error::NotManifold;
        return;
    }
    const std::uint32_t vertexCount = in.NumVert();
    for (std::size_t i = 0; i < in.mergeFromVert.size(); ++i) {
        if (in.mergeFromVert[i] >= vertexCount || in.mergeToVert[i] >= vertexCount) {
            impl.status = Error::MergeIndexOutOfBounds;
            return;
        }
    }
    std::vector<std::array<double, 3>> all(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const float* p = &in.vertProperties[std::size_t(v) * in.numProp];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            impl.status = Error::NonFiniteVertex;
            return;
        }
        all[v] = {p[0], p[1], p[2]};
    }
    for (const std::uint32_t v : in.triVerts) {
        if (v >= vertexCount) {
            impl.status = Error::VertexOutOfBounds;
            return;
        }
    }

    // Weld, then drop triangles that collapsed and vertices nothing refers to.
    std::vector<std::uint32_t> weld(vertexCount);
    std::iota(weld.begin(), weld.end(), 0u);
    for (std::size_t i = 0; i < in.mergeFromVert.size(); ++i) {
        weld[in.mergeFromVert[i]] = in.mergeToVert[i];
    }
    const auto resolve = [&](std::uint32_t v) {
        for (std::uint32_t steps = 0; weld[v] != v && steps < vertexCount; ++steps) {
            v = weld[v];
        }
        return v;
    };
    std::vector<std::uint32_t> tris(in.triVerts.size());
    std::transform(in.triVerts.begin(), in.triVerts.end(), tris.begin(), resolve);
    std::vector<std::uint32_t> renumbered;
    std::vector<std::array<double, 3>> positions = Compact(all, tris, &renumbered);
    all.clear();
    if (tris.empty()) {
        return;
    }

    // Crossings are mended within the tolerance, but never within less than 1e-6 of the box
    // diagonal nor less than a few float steps of the coordinates: rounding alone moves
    // vertices that far.
    std::array<double, 3> lo = positions.front(), hi = positions.front();
    double magnitude = 0.0;
    for (const auto& p : positions) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
            magnitude = std::max(magnitude, std::abs(p[a]));
        }
    }
    const double diagonal =
        std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                  (hi[2] - lo[2]) * (hi[2] - lo[2]));
    const double tolerance =
        std::max({double(in.tolerance), 1e-6 * diagonal,
                  16.0 * double(std::numeric_limits<float>::epsilon()) * magnitude});
    impl.tolerance = tolerance;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> splitFrom;
    impl.status = Solidify(positions, tris, splitFrom, impl.mesh);
    if (impl.status != Error::NoError) {
        return;
    }
    if (search == Search::Later) {
        impl.unchecked = true;
        return;
    }
    std::vector<bool> movedNow;
    if (moved) {
        movedNow.assign(positions.size(), false);
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            if (renumbered[v] != 0xFFFFFFFFu && (*moved)[v]) {
                movedNow[renumbered[v]] = true;
            }
        }
        for (const auto& [copy, from] : splitFrom) {
            movedNow[copy] = movedNow[from];
        }
    }
    MendCrossings(positions, tris, impl, moved ? &movedNow : nullptr, repaired);
}

// Searches the assembled mesh of `impl` (built from `positions` and `tris`, which follow its
// changes) for triangles that cross and mends them within reach; a mesh that still crosses
// itself is cleared and refused with the number of crossing pairs. With `moved` (per vertex),
// the first search looks only near the flagged vertices.
void MendCrossings(std::vector<std::array<double, 3>>& positions, std::vector<std::uint32_t>& tris,
                   Manifold::Impl& impl, const std::vector<bool>* moved, bool* repaired) {
    const double tolerance = impl.tolerance;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> splitFrom;
    std::vector<FacePair> pairs;
    const std::size_t crossings = CrossingPairs(impl.mesh, pairs, moved);
    if (crossings == 0) {
        return;
    }
    // Each round joins vertices or flips edges of the crossing triangles; a few rounds settle
    // real cases. Slivers a little wider than the tolerance (a cut along a long thin face) can
    // need a wider reach: it grows to at most 16 times the tolerance, and only the corners of
    // crossing triangles move.
    double reach = tolerance;
    for (int round = 0; round < 16 && !pairs.empty(); ++round) {
        // A change that leaves the mesh non-manifold is undone and the other one tried.
        const std::vector<std::array<double, 3>> savedPositions = positions;
        const std::vector<std::uint32_t> savedTris = tris;
        bool changed = false;
        for (int step = 0; step < 2 && !changed; ++step) {
            const bool applied = step == 0 ? WeldCrossings(impl.mesh, pairs, reach, positions, tris)
                                           : FlipCaps(pairs, reach, positions, tris);
            if (!applied) {
                continue;
            }
            changed =
                !tris.empty() && Solidify(positions, tris, splitFrom, impl.mesh) == Error::NoError;
            if (!changed) {
                positions = savedPositions;
                tris = savedTris;
                Solidify(positions, tris, splitFrom, impl.mesh);
            }
        }
        if (!changed) {
            if (reach >= 16.0 * tolerance) {
                break;
            }
            reach *= 4.0;
            continue;
        }
        CrossingPairs(impl.mesh, pairs);
        if (pairs.empty()) {
            if (repaired) {
                *repaired = true;
            }
            return;
        }
    }
    impl.mesh.clear();
    impl.status = Error::InvalidConstruction;
    impl.selfIntersections = crossings;
}

}  // namespace

Manifold::Manifold() : m_impl(std::make_shared<Impl>()) {}

Manifold::Manifold(const MeshGL& mesh) {
    auto impl = std::make_shared<Impl>();
    Build(mesh, *impl, nullptr, nullptr, Search::Later);
    m_impl = std::move(impl);
}

Manifold::Manifold(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
Manifold::~Manifold() = default;
Manifold::Manifold(const Manifold&) = default;
Manifold::Manifold(Manifold&&) noexcept = default;
Manifold& Manifold::operator=(const Manifold&) = default;
Manifold& Manifold::operator=(Manifold&&) noexcept = default;

Error Manifold::Status() const {
    const auto& impl = Current(m_impl);
    return impl ? impl->status : Error::NoError;
}
std::size_t Manifold::NumSelfIntersections() const {
    const auto& impl = Current(m_impl);
    return impl ? impl->selfIntersections : 0;
}
int Manifold::FailedOperand() const {
    const auto& impl = Current(m_impl);
    return impl ? impl->failedOperand : 0;
}
bool Manifold::IsEmpty() const {
    const auto& impl = Current(m_impl);
    return !impl || impl->mesh.number_of_faces() == 0;
}
std::size_t Manifold::NumVert() const {
    const auto& impl = Current(m_impl);
    return impl ? impl->mesh.number_of_vertices() : 0;
}
std::size_t Manifold::NumTri() const {
    const auto& impl = Current(m_impl);
    return impl ? impl->mesh.number_of_faces() : 0;
}

namespace {

// A failed solid carrying the status (and crossing count) of `source`, which was the given
// operand (1 or 2) of the operation.
std::shared_ptr<const Manifold::Impl> Failure(const Manifold::Impl* source, Error status,
                                              int operand = 0) {
    auto impl = std::make_shared<Manifold::Impl>();
    impl->status = status;
    impl->failedOperand = operand;
    if (source) {
        impl->selfIntersections = source->selfIntersections;
    }
    return impl;
}

// True when the solid holds input points whose crossings were not searched yet.
bool NeedsSearch(const Manifold::Impl& impl) {
    return impl.unchecked && impl.status == Error::NoError && !impl.searched.load();
}

// The solid after a search for crossings: itself when nothing crosses (or it was searched on
// construction), the mended solid, or a refusal with the number of crossing pairs. The outcome
// is kept with the solid, so a tool shared by several operations is searched once.
std::shared_ptr<const Manifold::Impl> Searched(const std::shared_ptr<const Manifold::Impl>& impl) {
    if (!impl || !impl->unchecked || impl->status != Error::NoError) {
        return impl;
    }
    std::call_once(impl->searchOnce, [&] {
        std::vector<FacePair> pairs;
        if (CrossingPairs(impl->mesh, pairs) > 0) {
            // Positions and triangles as Build assembled them, mended from there.
            std::vector<std::array<double, 3>> positions;
            std::vector<std::uint32_t> index(impl->mesh.number_of_vertices() +
                                             impl->mesh.number_of_removed_vertices());
            for (const VertexIndex v : impl->mesh.vertices()) {
                const Point& p = impl->mesh.point(v);
                index[v.idx()] = std::uint32_t(positions.size());
                positions.push_back(
                    {CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())});
            }
            std::vector<std::uint32_t> tris;
            tris.reserve(3 * impl->mesh.number_of_faces());
            for (const Mesh::Face_index f : impl->mesh.faces()) {
                for (const VertexIndex v :
                     CGAL::vertices_around_face(impl->mesh.halfedge(f), impl->mesh)) {
                    tris.push_back(index[v.idx()]);
                }
            }
            auto outcome = std::make_shared<Manifold::Impl>();
            outcome->tolerance = impl->tolerance;
            outcome->floatPoints = impl->floatPoints;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> splitFrom;
            outcome->status = Solidify(positions, tris, splitFrom, outcome->mesh);
            if (outcome->status == Error::NoError) {
                MendCrossings(positions, tris, *outcome, nullptr, nullptr);
            }
            impl->searchOutcome = std::move(outcome);
        }
        impl->searched.store(true);
    });
    return impl->searchOutcome ? impl->searchOutcome : impl;
}

// Every Impl is created non-const; a handle held nowhere else may give its mesh away.
Mesh TakeMesh(std::shared_ptr<const Manifold::Impl>& impl) {
    if (impl.use_count() == 1) {
        Mesh taken = std::move(const_cast<Manifold::Impl&>(*impl).mesh);
        impl.reset();
        return taken;
    }
    return impl->mesh;
}

// The same points (compared exactly) joined by the same triangles in the same order: a copy.
bool SameMesh(const Mesh& a, const Mesh& b) {
    if (&a == &b) {
        return true;
    }
    if (a.number_of_vertices() != b.number_of_vertices() ||
        a.number_of_faces() != b.number_of_faces() || a.has_garbage() || b.has_garbage()) {
        return false;
    }
    for (const VertexIndex v : a.vertices()) {
        if (a.point(v) != b.point(v)) {
            return false;
        }
    }
    for (const Mesh::Face_index f : a.faces()) {
        Mesh::Halfedge_index ha = a.halfedge(f);
        Mesh::Halfedge_index hb = b.halfedge(f);
        for (int k = 0; k < 3; ++k, ha = a.next(ha), hb = b.next(hb)) {
            if (a.target(ha) != b.target(hb)) {
                return false;
            }
        }
    }
    return true;
}

// True when the boxes of the two meshes are apart (by the points' intervals, so surely).
bool BoxesApart(const Mesh& a, const Mesh& b) {
    CGAL::Bbox_3 boxA, boxB;
    for (const VertexIndex v : a.vertices()) {
        boxA += a.point(v).bbox();
    }
    for (const VertexIndex v : b.vertices()) {
        boxB += b.point(v).bbox();
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (boxA.max(axis) < boxB.min(axis) || boxB.max(axis) < boxA.min(axis)) {
            return true;
        }
    }
    return false;
}

// Vertex positions of a mesh whose points are floats, as doubles (exact).
std::vector<FastPoint> FastPoints(const Mesh& mesh) {
    std::vector<FastPoint> points(mesh.number_of_vertices() + mesh.number_of_removed_vertices());
    for (const VertexIndex v : mesh.vertices()) {
        const Point& p = mesh.point(v);
        points[v.idx()] =
            FastPoint(CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z()));
    }
    return points;
}

// Faces with a neighbour across an edge in the same plane (decided exactly on float points).
std::vector<bool> FacesInPlanarRegions(const Mesh& mesh, const std::vector<FastPoint>& points) {
    std::vector<bool> planar(mesh.number_of_faces(), false);
    for (const Mesh::Edge_index e : mesh.edges()) {
        const Mesh::Halfedge_index h = mesh.halfedge(e);
        const Mesh::Halfedge_index o = mesh.opposite(h);
        const auto at = [&](VertexIndex v) { return points[v.idx()]; };
        if (CGAL::orientation(at(mesh.source(h)), at(mesh.target(h)), at(mesh.target(mesh.next(h))),
                              at(mesh.target(mesh.next(o)))) == CGAL::COPLANAR) {
            planar[mesh.face(h).idx()] = planar[mesh.face(o).idx()] = true;
        }
    }
    return planar;
}

// Marks the faces of planar regions of `a` and `b` that lie in one plane with a face of the
// other solid whose box they meet: the coincident faces the corefinement is slow on.
bool FindCoplanarOverlaps(const Mesh& a, const std::vector<FastPoint>& pa, const Mesh& b,
                          const std::vector<FastPoint>& pb, std::vector<bool>& touchedA,
                          std::vector<bool>& touchedB) {
    const std::vector<bool> planarA = FacesInPlanarRegions(a, pa);
    const std::vector<bool> planarB = FacesInPlanarRegions(b, pb);
    using Box =
        CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::size_t,
                                                  CGAL::Box_intersection_d::ID_FROM_BOX_ADDRESS>;
    const auto boxes = [](const Mesh& mesh, const std::vector<FastPoint>& points,
                          const std::vector<bool>& planar) {
        std::vector<Box> out;
        for (const Mesh::Face_index f : mesh.faces()) {
            if (planar[f.idx()]) {
                CGAL::Bbox_3 box;
                for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
                    box += points[v.idx()].bbox();
                }
                out.emplace_back(box, std::size_t(f.idx()));
            }
        }
        return out;
    };
    std::vector<Box> boxesA = boxes(a, pa, planarA);
    std::vector<Box> boxesB = boxes(b, pb, planarB);
    if (boxesA.empty() || boxesB.empty()) {
        return false;
    }
    touchedA.assign(a.number_of_faces(), false);
    touchedB.assign(b.number_of_faces(), false);
    bool found = false;
    const auto corners = [](const Mesh& mesh, const std::vector<FastPoint>& points, std::size_t f) {
        std::array<FastPoint, 3> c;
        int k = 0;
        for (const VertexIndex v : CGAL::vertices_around_face(
                 mesh.halfedge(Mesh::Face_index(Mesh::size_type(f))), mesh)) {
            c[k++] = points[v.idx()];
        }
        return c;
    };
    std::vector<const Box*> pointersA = Pointers(boxesA), pointersB = Pointers(boxesB);
    CGAL::box_intersection_d(pointersA.begin(), pointersA.end(), pointersB.begin(), pointersB.end(),
                             [&](const Box* x, const Box* y) {
                                 const auto p = corners(a, pa, x->info());
                                 const auto q = corners(b, pb, y->info());
                                 for (const FastPoint& r : q) {
                                     if (CGAL::orientation(p[0], p[1], p[2], r) != CGAL::COPLANAR) {
                                         return;
                                     }
                                 }
                                 touchedA[x->info()] = touchedB[y->info()] = true;
                                 found = true;
                             });
    return found;
}

// Replaces each planar region of `mesh` (faces joined across edges in one plane) that holds a
// face flagged in `touched` by a triangulation of its outline: vertices inside the region, and
// vertices on a straight boundary between two such regions, are left out. The solid stays the
// same point set; only its triangulation changes. Returns false (and leaves `merged` alone)
// when a region cannot be triangulated from its outline.
bool MergePlanarRegions(const Mesh& mesh, const std::vector<FastPoint>& points,
                        const std::vector<bool>& touched, Mesh& merged) {
    const auto at = [&](VertexIndex v) { return points[v.idx()]; };
    const std::size_t faceCount = mesh.number_of_faces();
    std::vector<int> region(faceCount, -1);
    std::vector<Mesh::Face_index> seeds;
    for (const Mesh::Face_index f : mesh.faces()) {
        if (!touched[f.idx()] || region[f.idx()] >= 0) {
            continue;
        }
        // The plane of a region is that of its first face, which must have one.
        const Mesh::Halfedge_index sh = mesh.halfedge(f);
        const FastPoint p0 = at(mesh.source(sh)), p1 = at(mesh.target(sh)),
                        p2 = at(mesh.target(mesh.next(sh)));
        if (CGAL::collinear(p0, p1, p2)) {
            continue;
        }
        const int id = int(seeds.size());
        seeds.push_back(f);
        std::vector<Mesh::Face_index> stack{f};
        region[f.idx()] = id;
        while (!stack.empty()) {
            const Mesh::Face_index g = stack.back();
            stack.pop_back();
            for (const Mesh::Halfedge_index h :
                 CGAL::halfedges_around_face(mesh.halfedge(g), mesh)) {
                const Mesh::Halfedge_index o = mesh.opposite(h);
                const Mesh::Face_index n = mesh.face(o);
                if (region[n.idx()] < 0 &&
                    CGAL::orientation(p0, p1, p2, at(mesh.target(mesh.next(o)))) ==
                        CGAL::COPLANAR) {
                    region[n.idx()] = id;
                    stack.push_back(n);
                }
            }
        }
    }
    const auto regionOf = [&](Mesh::Halfedge_index h) {
        const Mesh::Face_index f = mesh.face(h);
        return f == Mesh::null_face() ? -1 : region[f.idx()];
    };
    // A vertex is left out when all its faces lie in one region, or in two regions that meet
    // there along a straight boundary.
    std::vector<bool> dropped(points.size(), false);
    for (const VertexIndex v : mesh.vertices()) {
        std::vector<Mesh::Halfedge_index> changes;  // incoming halfedges where the region changes
        bool outside = false;
        for (const Mesh::Halfedge_index h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
            outside = outside || regionOf(h) < 0;
            if (regionOf(h) != regionOf(mesh.opposite(h))) {
                changes.push_back(h);
            }
        }
        if (outside) {
            continue;
        }
        if (changes.empty()) {
            dropped[v.idx()] = true;
        } else if (changes.size() == 2) {
            const VertexIndex u = mesh.source(changes[0]);
            const VertexIndex w = mesh.source(changes[1]);
            dropped[v.idx()] = CGAL::collinear(at(u), at(v), at(w));
        }
    }

    // The triangles of the faces outside the regions, then each region's from its outline.
    std::vector<std::uint32_t> tris;
    tris.reserve(3 * faceCount);
    for (const Mesh::Face_index f : mesh.faces()) {
        if (region[f.idx()] < 0) {
            for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
                tris.push_back(std::uint32_t(v.idx()));
            }
        }
    }
    using Fast = CGAL::Epick;
    using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, Fast>;
    using Fb = CGAL::Constrained_triangulation_face_base_2<
        Fast, CGAL::Triangulation_face_base_with_info_2<int, Fast>>;
    using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
    using Cdt = CGAL::Constrained_Delaunay_triangulation_2<
        Fast, Tds, CGAL::No_constraint_intersection_requiring_constructions_tag>;
    std::vector<std::vector<Mesh::Halfedge_index>> outlines(seeds.size());
    for (const Mesh::Halfedge_index h : mesh.halfedges()) {
        const int r = regionOf(h);
        if (r >= 0 && regionOf(mesh.opposite(h)) != r) {
            outlines[r].push_back(h);
        }
    }
    std::vector<bool> walked(mesh.number_of_halfedges(), false);
    for (std::size_t r = 0; r < seeds.size(); ++r) {
        // Project along the largest component of the normal: exact, and never flat.
        const Mesh::Halfedge_index sh = mesh.halfedge(seeds[r]);
        const FastPoint p0 = at(mesh.source(sh)), p1 = at(mesh.target(sh)),
                        p2 = at(mesh.target(mesh.next(sh)));
        const Fast::Vector_3 normal = CGAL::cross_product(p1 - p0, p2 - p0);
        int axis = 0;
        for (int k = 1; k < 3; ++k) {
            if (std::abs(normal[k]) > std::abs(normal[axis])) {
                axis = k;
            }
        }
        const auto project = [&](const FastPoint& p) {
            return Fast::Point_2(p[(axis + 1) % 3], p[(axis + 2) % 3]);
        };
        const bool flip =
            CGAL::orientation(project(p0), project(p1), project(p2)) == CGAL::CLOCKWISE;
        Cdt cdt;
        std::map<std::pair<double, double>, std::uint32_t> onPoint;
        const auto insert = [&](VertexIndex v) {
            const Fast::Point_2 q = project(at(v));
            const auto [it, added] = onPoint.try_emplace({q.x(), q.y()}, std::uint32_t(v.idx()));
            if (!added && it->second != std::uint32_t(v.idx())) {
                throw std::runtime_error("two outline vertices on one point");
            }
            const Cdt::Vertex_handle vh = cdt.insert(q);
            vh->info() = std::uint32_t(v.idx());
            return vh;
        };
        try {
            for (const Mesh::Halfedge_index first : outlines[r]) {
                if (walked[first.idx()]) {
                    continue;
                }
                // One closed outline: the next outline halfedge turns around the target
                // through the region's faces.
                std::vector<VertexIndex> loop;
                Mesh::Halfedge_index h = first;
                do {
                    walked[h.idx()] = true;
                    if (!dropped[mesh.target(h).idx()]) {
                        loop.push_back(mesh.target(h));
                    }
                    Mesh::Halfedge_index g = mesh.next(h);
                    std::size_t turns = 0;
                    while (regionOf(mesh.opposite(g)) == int(r)) {
                        g = mesh.next(mesh.opposite(g));
                        if (++turns > mesh.number_of_halfedges()) {
                            throw std::runtime_error("outline does not close");
                        }
                    }
                    h = g;
                } while (h != first && !walked[h.idx()]);
                if (h != first || loop.size() < 3) {
                    throw std::runtime_error("outline does not close");
                }
                for (std::size_t i = 0; i < loop.size(); ++i) {
                    cdt.insert_constraint(insert(loop[i]), insert(loop[(i + 1) % loop.size()]));
                }
            }
        } catch (const std::exception&) {
            return false;
        }
        // Inside: faces reached from the infinite face across an odd number of constraints.
        for (const auto f : cdt.all_face_handles()) {
            f->info() = -1;
        }
        std::vector<std::pair<Cdt::Face_handle, int>> queue{{cdt.infinite_face(), 0}};
        while (!queue.empty()) {
            const auto [f, level] = queue.back();
            queue.pop_back();
            if (f->info() >= 0) {
                continue;
            }
            f->info() = level;
            for (int k = 0; k < 3; ++k) {
                const Cdt::Face_handle n = f->neighbor(k);
                if (n->info() < 0) {
                    queue.emplace_back(n, f->is_constrained(k) ? level + 1 : level);
                }
            }
        }
        for (const auto f : cdt.finite_face_handles()) {
            if (f->info() % 2 == 1) {
                std::array<std::uint32_t, 3> t{f->vertex(0)->info(), f->vertex(1)->info(),
                                               f->vertex(2)->info()};
                if (flip) {
                    std::swap(t[1], t[2]);
                }
                tris.insert(tris.end(), t.begin(), t.end());
            }
        }
    }
    std::vector<std::array<double, 3>> all(points.size());
    for (const VertexIndex v : mesh.vertices()) {
        const FastPoint& p = points[v.idx()];
        all[v.idx()] = {p.x(), p.y(), p.z()};
    }
    const auto volume = [&](const std::vector<std::uint32_t>& triangles) {
        double sum = 0.0;
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const auto& a = all[triangles[t]];
            const auto& b = all[triangles[t + 1]];
            const auto& c = all[triangles[t + 2]];
            sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        }
        return sum;
    };
    std::vector<std::uint32_t> before;
    before.reserve(3 * faceCount);
    for (const Mesh::Face_index f : mesh.faces()) {
        for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            before.push_back(std::uint32_t(v.idx()));
        }
    }
    // A guard against an outline read wrongly: the same solid encloses the same volume.
    const double was = volume(before), now = volume(tris);
    if (!(std::abs(now - was) <= 1e-9 * std::abs(was))) {
        return false;
    }
    std::vector<std::array<double, 3>> positions = Compact(all, tris);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> splitFrom;
    Mesh out;
    if (Solidify(positions, tris, splitFrom, out) != Error::NoError) {
        return false;
    }
    merged = std::move(out);
    return true;
}

// The solid of a corefinement result. A result with faces that do not close up would make
// every walk around a face endless: it is checked before anything walks it.
std::shared_ptr<const Manifold::Impl> CorefinedResult(Mesh mesh, double tolerance) {
    if (mesh.number_of_faces() > 0 && !IsSoundClosedTriangleMesh(mesh)) {
        return Failure(nullptr, Error::InvalidConstruction);
    }
    auto result = std::make_shared<Manifold::Impl>();
    result->tolerance = tolerance;
    result->mesh = std::move(mesh);
    return result;
}

}  // namespace

Manifold Manifold::Boolean(const Manifold& other, OpType op) const {
    return Boolean(Manifold(*this), Manifold(other), op);
}

Manifold Manifold::Boolean(Manifold first, Manifold second, OpType op) {
    first.m_impl = Current(first.m_impl);
    second.m_impl = Current(second.m_impl);
    const Manifold& self = first;
    const Manifold& other = second;
    if (self.Status() != Error::NoError) {
        return Manifold(Failure(self.m_impl.get(), self.Status(), 1));
    }
    if (other.Status() != Error::NoError) {
        return Manifold(Failure(other.m_impl.get(), other.Status(), 2));
    }
    if (self.IsEmpty() || other.IsEmpty()) {
        switch (op) {
            case OpType::Add:
                return self.IsEmpty() ? other : self;
            case OpType::Subtract:
                return self;
            case OpType::Intersect:
                return Manifold();
        }
    }
    // Copies and solids apart need no corefinement (which is slow on coincident faces). Their
    // answers keep the operands' unsearched state.
    if (SameMesh(self.m_impl->mesh, other.m_impl->mesh)) {
        return op == OpType::Subtract ? Manifold() : self;
    }
    if (BoxesApart(self.m_impl->mesh, other.m_impl->mesh)) {
        switch (op) {
            case OpType::Add:
                return Compose(self, other);
            case OpType::Subtract:
                return self;
            case OpType::Intersect:
                return Manifold();
        }
    }

    // Operands built from meshes are searched for crossings only when the corefinement meets
    // one near the cut (it throws before it changes anything): most operands do not cross
    // themselves, and a full search costs about as much as the corefinement.
    const bool search = NeedsSearch(*self.m_impl) || NeedsSearch(*other.m_impl);
    const double tolerance = std::max(self.m_impl->tolerance, other.m_impl->tolerance);
    const auto keep = [](const Impl& impl) {
        auto kept = std::make_shared<Impl>();
        kept->tolerance = impl.tolerance;
        kept->floatPoints = impl.floatPoints;
        kept->unchecked = impl.unchecked;
        return kept;
    };
    // Corefinement changes its operands: work on copies unless they are ours alone.
    std::shared_ptr<Impl> keptA =
        search && first.m_impl.use_count() == 1 ? keep(*self.m_impl) : nullptr;
    std::shared_ptr<Impl> keptB =
        search && second.m_impl.use_count() == 1 ? keep(*other.m_impl) : nullptr;
    const bool floatA = self.m_impl->floatPoints, floatB = other.m_impl->floatPoints;
    Mesh a = TakeMesh(first.m_impl);
    Mesh b = TakeMesh(second.m_impl);
    // Faces of one solid lying on faces of the other make the corefinement slow (every pair is
    // cut exactly): planar regions holding such faces are triangulated afresh from their
    // outlines first, on copies (the operands stay as they are for a search below).
    Mesh mergedA, mergedB;
    Mesh* coreA = &a;
    Mesh* coreB = &b;
    if (floatA && floatB && !a.has_garbage() && !b.has_garbage()) {
        const std::vector<FastPoint> pa = FastPoints(a), pb = FastPoints(b);
        std::vector<bool> touchedA, touchedB;
        if (FindCoplanarOverlaps(a, pa, b, pb, touchedA, touchedB)) {
            if (MergePlanarRegions(a, pa, touchedA, mergedA)) {
                coreA = &mergedA;
            }
            if (MergePlanarRegions(b, pb, touchedB, mergedB)) {
                coreB = &mergedB;
            }
        }
    }
    bool ok = false;
    try {
        const auto np = PMP::parameters::throw_on_self_intersection(search);
        const auto none = PMP::parameters::default_values();
        Mesh& x = *coreA;
        Mesh& y = *coreB;
        switch (op) {
            case OpType::Add:
                ok = PMP::corefine_and_compute_union(x, y, x, np, none, none);
                break;
            case OpType::Subtract:
                ok = PMP::corefine_and_compute_difference(x, y, x, np, none, none);
                break;
            case OpType::Intersect:
                ok = PMP::corefine_and_compute_intersection(x, y, x, np, none, none);
                break;
        }
    } catch (const PMP::Corefinement::Self_intersection_exception&) {
        // The operands are unchanged: search them, mend or refuse, and corefine the searched
        // solids (whose split vertices may still touch in a point, which the corefinement's own
        // test counts as a crossing: it is not asked again).
        if (keptA) {
            keptA->mesh = std::move(a);
            first.m_impl = std::move(keptA);
        }
        if (keptB) {
            keptB->mesh = std::move(b);
            second.m_impl = std::move(keptB);
        }
        std::shared_ptr<const Impl> searchedA = Searched(first.m_impl);
        if (searchedA->status != Error::NoError) {
            return Manifold(Failure(searchedA.get(), searchedA->status, 1));
        }
        std::shared_ptr<const Impl> searchedB = Searched(second.m_impl);
        if (searchedB->status != Error::NoError) {
            return Manifold(Failure(searchedB.get(), searchedB->status, 2));
        }
        first = Manifold(std::move(searchedA));
        second = Manifold(std::move(searchedB));
        return Boolean(std::move(first), std::move(second), op);
    } catch (const PMP::Corefinement::Triple_intersection_exception&) {
        ok = false;
    }
    if (!ok) {
        return Manifold(Failure(nullptr, Error::InvalidConstruction));
    }
    return Manifold(CorefinedResult(std::move(*coreA), tolerance));
}

Manifold Manifold::Checked() const {
    return Manifold(Searched(m_impl));
}

Manifold Manifold::FromCorefinedHalfedges(const HalfedgeArrays& in) {
    const std::size_t count = in.target.size();
    const auto vertexCount = std::uint32_t(in.points.size());
    const bool fits =
        count % 2 == 0 && in.next.size() == count && in.face.size() == count &&
        std::all_of(in.target.begin(), in.target.end(),
                    [&](std::uint32_t v) { return v < vertexCount; }) &&
        std::all_of(in.next.begin(), in.next.end(), [&](std::uint32_t h) { return h < count; }) &&
        std::all_of(in.face.begin(), in.face.end(), [&](std::uint32_t f) {
            return f < in.faceCount || f == HalfedgeArrays::kBorder;
        });
    if (!fits) {
        return Manifold(Failure(nullptr, Error::InvalidConstruction));
    }
    Mesh mesh;
    for (const auto& p : in.points) {
        mesh.add_vertex(Point(p[0], p[1], p[2]));
    }
    for (std::size_t e = 0; e < count / 2; ++e) {
        mesh.add_edge();
    }
    for (std::uint32_t f = 0; f < in.faceCount; ++f) {
        mesh.add_face();
    }
    for (std::size_t h = 0; h < count; ++h) {
        const Mesh::Halfedge_index halfedge{Mesh::size_type(h)};
        const VertexIndex target(in.target[h]);
        mesh.set_target(halfedge, target);
        mesh.set_next(halfedge, Mesh::Halfedge_index(in.next[h]));
        mesh.set_halfedge(target, halfedge);
        if (in.face[h] == HalfedgeArrays::kBorder) {
            mesh.set_face(halfedge, Mesh::null_face());
        } else {
            const Mesh::Face_index f(in.face[h]);
            mesh.set_face(halfedge, f);
            mesh.set_halfedge(f, halfedge);
        }
    }
    return Manifold(CorefinedResult(std::move(mesh), 0.0));
}

Manifold Manifold::BatchBoolean(std::vector<Manifold> solids, OpType op) {
    if (solids.empty()) {
        return Manifold();
    }
    if (op == OpType::Subtract) {
        std::vector<Manifold> rest(std::make_move_iterator(solids.begin() + 1),
                                   std::make_move_iterator(solids.end()));
        return Boolean(std::move(solids.front()), BatchBoolean(std::move(rest), OpType::Add),
                       OpType::Subtract);
    }
    // Pairwise reduction keeps the operands of each step about the same size.
    std::vector<Manifold> level = std::move(solids);
    while (level.size() > 1) {
        std::vector<Manifold> next;
        next.reserve((level.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
            next.push_back(Boolean(std::move(level[i]), std::move(level[i + 1]), op));
        }
        if (level.size() % 2 == 1) {
            next.push_back(std::move(level.back()));
        }
        level = std::move(next);
    }
    return level.front();
}

Manifold Manifold::Compose(const Manifold& a, const Manifold& b) {
    if (a.Status() != Error::NoError) {
        return Manifold(Failure(Current(a.m_impl).get(), a.Status(), 1));
    }
    if (b.Status() != Error::NoError) {
        return Manifold(Failure(Current(b.m_impl).get(), b.Status(), 2));
    }
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    const Impl& first = *Current(a.m_impl);
    const Impl& second = *Current(b.m_impl);
    auto result = std::make_shared<Impl>();
    result->mesh = first.mesh;
    result->mesh += second.mesh;
    result->tolerance = std::max(first.tolerance, second.tolerance);
    result->floatPoints = first.floatPoints && second.floatPoints;
    result->unchecked = NeedsSearch(first) || NeedsSearch(second);
    return Manifold(std::move(result));
}

namespace {

// Positions rounded to float (numProp 3) and index triples. The interval of a lazy point decides
// the float when both its ends round to the same one (nearly always); otherwise (a
// near-degenerate cut) the exact value is computed. Vertices are numbered by position and
// triangles sorted, so the output does not depend on the order in which the corefinement made
// them (which follows memory addresses and varies from run to run).
// `order`, when given, receives the vertex of the mesh behind each output vertex, and `moved`
// whether rounding moved it.
MeshGL RoundedMeshGL(const Mesh& mesh, std::vector<VertexIndex>* order = nullptr,
                     std::vector<bool>* moved = nullptr) {
    struct Rounded {
        std::array<float, 3> p;
        VertexIndex v;
        bool moved;
    };
    std::vector<Rounded> rounded;
    rounded.reserve(mesh.number_of_vertices());
    for (const VertexIndex v : mesh.vertices()) {
        const Point& point = mesh.point(v);
        const auto& approx = point.approx();
        bool changed = false;
        const auto round = [&](const auto& interval, int axis) {
            const float low = float(interval.inf());
            changed = changed || interval.inf() != interval.sup() || double(low) != interval.inf();
            return low == float(interval.sup()) ? low : float(CGAL::to_double(point.exact()[axis]));
        };
        const std::array<float, 3> p{round(approx.x(), 0), round(approx.y(), 1),
                                     round(approx.z(), 2)};
        rounded.push_back({p, v, changed});
    }
    std::sort(rounded.begin(), rounded.end(), [&](const Rounded& a, const Rounded& b) {
        if (a.p != b.p) {
            return a.p < b.p;
        }
        return CGAL::compare_xyz(mesh.point(a.v), mesh.point(b.v)) == CGAL::SMALLER;
    });
    MeshGL out;
    out.numProp = 3;
    std::vector<std::uint32_t> index(mesh.number_of_vertices() + mesh.number_of_removed_vertices());
    out.vertProperties.reserve(rounded.size() * 3);
    if (order) {
        order->clear();
    }
    if (moved) {
        moved->clear();
    }
    for (std::size_t i = 0; i < rounded.size(); ++i) {
        index[rounded[i].v.idx()] = std::uint32_t(i);
        if (order) {
            order->push_back(rounded[i].v);
        }
        if (moved) {
            moved->push_back(rounded[i].moved);
        }
        out.vertProperties.insert(out.vertProperties.end(), rounded[i].p.begin(),
                                  rounded[i].p.end());
    }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(mesh.number_of_faces());
    for (const auto f : mesh.faces()) {
        std::array<std::uint32_t, 3> t;
        int k = 0;
        for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            t[k++] = index[v.idx()];
        }
        // Smallest corner first, orientation kept.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        triangles.push_back(t);
    }
    std::sort(triangles.begin(), triangles.end());
    out.triVerts.reserve(triangles.size() * 3);
    for (const auto& t : triangles) {
        out.triVerts.insert(out.triVerts.end(), t.begin(), t.end());
    }
    return out;
}

// Moves each corner of the triangles of `out` that still cross after rounding to the float on
// the other side of its exact value (one float step), a few rounds, each vertex once: the
// rounding that folded a sliver is undone without leaving the exact surface by more than a
// float step. Returns whether any crossing was found.
bool RoundOtherWay(const Mesh& mesh, const std::vector<VertexIndex>& order, MeshGL& out) {
    const std::size_t vertexCount = order.size();
    std::vector<bool> moved(vertexCount, false);
    bool crossed = false;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::array<double, 3>> positions(vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) {
            positions[i] = {out.vertProperties[3 * i], out.vertProperties[3 * i + 1],
                            out.vertProperties[3 * i + 2]};
        }
        std::vector<std::uint32_t> tris = out.triVerts;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> splitFrom;
        Mesh rounded;
        if (Solidify(positions, tris, splitFrom, rounded) != Error::NoError) {
            return crossed;
        }
        std::vector<std::uint32_t> original(positions.size());
        std::iota(original.begin(), original.end(), 0u);
        for (const auto& [copy, from] : splitFrom) {
            original[copy] = from;
        }
        std::vector<FacePair> pairs;
        if (CrossingPairs(rounded, pairs) == 0) {
            return crossed;
        }
        crossed = true;
        bool changed = false;
        for (const FacePair& pair : pairs) {
            for (const Mesh::Face_index f : {pair.first, pair.second}) {
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t i = original[tris[3 * std::size_t(f.idx()) + k]];
                    if (moved[i]) {
                        continue;
                    }
                    moved[i] = true;
                    const Point& exact = mesh.point(order[i]);
                    for (int a = 0; a < 3; ++a) {
                        float& r = out.vertProperties[3 * std::size_t(i) + a];
                        const double e = CGAL::to_double(exact[a]);
                        if (double(r) != e) {
                            r = std::nextafter(r, double(r) < e
                                                      ? std::numeric_limits<float>::max()
                                                      : -std::numeric_limits<float>::max());
                            changed = true;
                        }
                    }
                }
            }
        }
        if (!changed) {
            return crossed;
        }
    }
    return crossed;
}

}  // namespace

MeshGL Manifold::GetMeshGL() const {
    if (!m_impl) {
        return MeshGL();
    }
    std::vector<VertexIndex> order;
    std::vector<bool> moved;
    const Impl& impl = *Current(m_impl);
    MeshGL out = RoundedMeshGL(impl.mesh, &order, &moved);
    if (impl.floatPoints || out.triVerts.empty()) {
        return out;
    }
    // Rounding cut points to floats can fold slivers of the cut over their neighbours. The
    // exact result does not cross itself, so only faces near moved corners can; they are
    // searched on the result's own triangles with the rounded points.
    {
        const std::size_t capacity =
            impl.mesh.number_of_vertices() + impl.mesh.number_of_removed_vertices();
        std::vector<FastPoint> rounded(capacity);
        std::vector<bool> movedAt(capacity, false);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const float* p = &out.vertProperties[3 * i];
            rounded[order[i].idx()] = FastPoint(p[0], p[1], p[2]);
            movedAt[order[i].idx()] = moved[i];
        }
        std::vector<FacePair> pairs;
        if (CrossingPairs(impl.mesh, pairs, &movedAt, &rounded) == 0) {
            return out;
        }
    }
    // Crossings: the rounded mesh is checked as an operand would be, and mended the same way.
    out.tolerance = float(impl.tolerance);
    Impl check;
    bool repaired = false;
    Build(out, check, &repaired, &moved);
    if (check.status != Error::NoError && RoundOtherWay(impl.mesh, order, out)) {
        // Welds and flips could not mend it: round the crossing corners the other way first.
        Build(out, check, &repaired);
    }
    if (check.status == Error::NoError && repaired) {
        return RoundedMeshGL(check.mesh);
    }
    out.tolerance = 0.0f;
    return out;
}

}  // namespace Kavro::CSG
