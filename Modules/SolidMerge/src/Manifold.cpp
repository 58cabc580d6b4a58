// The only translation unit that sees CGAL.
#include "Manifold.h"

#include "HalfedgeIndex.h"

#include <array>
#include <cassert>
#include <cmath>
#include <numeric>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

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
};

namespace {

// Corners are 3 * triangle + k; corner c starts the edge tris[c] -> tris[Next(c)].
std::size_t Next(std::size_t c) {
    return c - c % 3 + (c + 1) % 3;
}
std::size_t Previous(std::size_t c) {
    return c - c % 3 + (c + 2) % 3;
}

// A closed oriented 2-manifold has every directed edge once, each with its reverse, and every
// vertex on a single fan. On success `opposite` holds, per corner, the corner that starts the
// reverse edge.
bool LinkCorners(const std::vector<std::uint32_t>& tris, std::uint32_t vertexCount,
                 std::vector<std::uint32_t>& opposite) {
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
    // Walk the fan of each corner; a vertex met again from a fresh corner has two fans.
    std::vector<bool> cornerSeen(tris.size(), false);
    std::vector<bool> vertexSeen(vertexCount, false);
    for (std::size_t c0 = 0; c0 < tris.size(); ++c0) {
        if (cornerSeen[c0]) {
            continue;
        }
        if (vertexSeen[tris[c0]]) {
            return false;
        }
        vertexSeen[tris[c0]] = true;
        for (std::size_t c = c0; !cornerSeen[c]; c = opposite[Previous(c)]) {
            cornerSeen[c] = true;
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

Error Build(const MeshGL& in, Mesh& mesh) {
    if (in.numProp < 3) {
        return Error::MissingPositionProperties;
    }
    if (in.vertProperties.size() % in.numProp != 0) {
        return Error::PropertiesWrongLength;
    }
    if (in.mergeFromVert.size() != in.mergeToVert.size()) {
        return Error::MergeVectorsDifferentLengths;
    }
    if (in.triVerts.size() % 3 != 0) {
        return Error::NotManifold;
    }
    const std::uint32_t vertexCount = in.NumVert();
    for (std::size_t i = 0; i < in.mergeFromVert.size(); ++i) {
        if (in.mergeFromVert[i] >= vertexCount || in.mergeToVert[i] >= vertexCount) {
            return Error::MergeIndexOutOfBounds;
        }
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const float* p = &in.vertProperties[std::size_t(v) * in.numProp];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            return Error::NonFiniteVertex;
        }
    }
    for (const std::uint32_t v : in.triVerts) {
        if (v >= vertexCount) {
            return Error::VertexOutOfBounds;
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
    const std::uint32_t unused = 0xFFFFFFFFu;
    std::vector<std::uint32_t> compact(vertexCount, unused);
    std::vector<Point> points;
    std::vector<std::array<double, 3>> positions;
    std::vector<std::uint32_t> tris;
    tris.reserve(in.triVerts.size());
    for (std::size_t t = 0; t < in.NumTri(); ++t) {
        std::array<std::uint32_t, 3> tri{resolve(in.triVerts[3 * t]),
                                         resolve(in.triVerts[3 * t + 1]),
                                         resolve(in.triVerts[3 * t + 2])};
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[2] == tri[0]) {
            continue;
        }
        for (std::uint32_t& v : tri) {
            if (compact[v] == unused) {
                compact[v] = std::uint32_t(positions.size());
                const float* p = &in.vertProperties[std::size_t(v) * in.numProp];
                positions.push_back({p[0], p[1], p[2]});
            }
            v = compact[v];
        }
        tris.insert(tris.end(), tri.begin(), tri.end());
    }
    if (tris.empty()) {
        return Error::NoError;
    }
    // A closed mesh that encloses negative volume is inside out: turn its faces round.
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

    std::vector<std::uint32_t> opposite;
    if (!LinkCorners(tris, std::uint32_t(positions.size()), opposite)) {
        return Error::NotManifold;
    }
    Assemble(positions, tris, opposite, mesh);
    assert(CGAL::is_valid_polygon_mesh(mesh) && CGAL::is_closed(mesh));
    return Error::NoError;
}

}  // namespace

Manifold::Manifold() : m_impl(std::make_shared<Impl>()) {}

Manifold::Manifold(const MeshGL& mesh) {
    auto impl = std::make_shared<Impl>();
    impl->status = Build(mesh, impl->mesh);
    m_impl = std::move(impl);
}

Manifold::Manifold(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
Manifold::~Manifold() = default;
Manifold::Manifold(const Manifold&) = default;
Manifold::Manifold(Manifold&&) noexcept = default;
Manifold& Manifold::operator=(const Manifold&) = default;
Manifold& Manifold::operator=(Manifold&&) noexcept = default;

Error Manifold::Status() const {
    return m_impl ? m_impl->status : Error::NoError;
}
bool Manifold::IsEmpty() const {
    return !m_impl || m_impl->mesh.number_of_faces() == 0;
}
std::size_t Manifold::NumVert() const {
    return m_impl ? m_impl->mesh.number_of_vertices() : 0;
}
std::size_t Manifold::NumTri() const {
    return m_impl ? m_impl->mesh.number_of_faces() : 0;
}

namespace {

std::shared_ptr<const Manifold::Impl> Failure(Error status) {
    auto impl = std::make_shared<Manifold::Impl>();
    impl->status = status;
    return impl;
}

}  // namespace

Manifold Manifold::Boolean(const Manifold& other, OpType op) const {
    return Boolean(Manifold(*this), Manifold(other), op);
}

namespace {

// Every Impl is created non-const; a handle held nowhere else may give its mesh away.
Mesh TakeMesh(std::shared_ptr<const Manifold::Impl>& impl) {
    if (impl.use_count() == 1) {
        Mesh taken = std::move(const_cast<Manifold::Impl&>(*impl).mesh);
        impl.reset();
        return taken;
    }
    return impl->mesh;
}

}  // namespace

Manifold Manifold::Boolean(Manifold first, Manifold second, OpType op) {
    const Manifold& self = first;
    const Manifold& other = second;
    if (self.Status() != Error::NoError) {
        return Manifold(Failure(self.Status()));
    }
    if (other.Status() != Error::NoError) {
        return Manifold(Failure(other.Status()));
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

    // Corefinement changes its operands: work on copies unless they are ours alone.
    Mesh a = TakeMesh(first.m_impl);
    Mesh b = TakeMesh(second.m_impl);
    auto result = std::make_shared<Impl>();
    bool ok = false;
    const auto checked = CGAL::parameters::throw_on_self_intersection(true);
    try {
        switch (op) {
            case OpType::Add:
                ok = PMP::corefine_and_compute_union(a, b, a, checked, checked);
                break;
            case OpType::Subtract:
                ok = PMP::corefine_and_compute_difference(a, b, a, checked, checked);
                break;
            case OpType::Intersect:
                ok = PMP::corefine_and_compute_intersection(a, b, a, checked, checked);
                break;
        }
    } catch (const PMP::Corefinement::Self_intersection_exception&) {
        ok = false;
    } catch (const PMP::Corefinement::Triple_intersection_exception&) {
        ok = false;
    }
    if (!ok) {
        return Manifold(Failure(Error::InvalidConstruction));
    }
    result->mesh = std::move(a);
    return Manifold(std::move(result));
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
        return Manifold(Failure(a.Status()));
    }
    if (b.Status() != Error::NoError) {
        return Manifold(Failure(b.Status()));
    }
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    auto result = std::make_shared<Impl>();
    result->mesh = a.m_impl->mesh;
    result->mesh += b.m_impl->mesh;
    return Manifold(std::move(result));
}

MeshGL Manifold::GetMeshGL() const {
    MeshGL out;
    out.numProp = 3;
    if (!m_impl) {
        return out;
    }
    const Mesh& mesh = m_impl->mesh;
    std::vector<std::uint32_t> index(mesh.number_of_vertices() + mesh.number_of_removed_vertices());
    out.vertProperties.reserve(std::size_t(mesh.number_of_vertices()) * 3);
    std::uint32_t next = 0;
    for (const VertexIndex v : mesh.vertices()) {
        index[v.idx()] = next++;
        // The interval of a lazy point decides the float when both its ends round to the same
        // one (nearly always); otherwise (a near-degenerate cut) the exact value is computed.
        const Point& point = mesh.point(v);
        const auto& approx = point.approx();
        const auto round = [&](const auto& interval, int axis) {
            const float low = float(interval.inf());
            return low == float(interval.sup()) ? low : float(CGAL::to_double(point.exact()[axis]));
        };
        out.vertProperties.push_back(round(approx.x(), 0));
        out.vertProperties.push_back(round(approx.y(), 1));
        out.vertProperties.push_back(round(approx.z(), 2));
    }
    out.triVerts.reserve(std::size_t(mesh.number_of_faces()) * 3);
    for (const auto f : mesh.faces()) {
        for (const VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            out.triVerts.push_back(index[v.idx()]);
        }
    }
    return out;
}

}  // namespace Kavro::CSG
