// The only translation unit that sees CGAL.
#include "Manifold.h"

#include "KeyHash.h"

#include <array>
#include <cmath>
#include <numeric>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Surface_mesh.h>
#include <tsl/robin_map.h>

namespace Kavro::CSG {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

// Exact constructions keep chained booleans free of rounding; input points (from floats) and
// the filtered predicates cost about the same as with inexact constructions.
using Kernel = CGAL::Epeck;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
using VertexIndex = Mesh::Vertex_index;

std::uint64_t EdgeKey(std::uint32_t from, std::uint32_t to) {
    return (std::uint64_t(from) << 32) | to;
}

}  // namespace

struct Manifold::Impl {
    Mesh mesh;
    Error status = Error::NoError;
};

namespace {

using Triangle = std::array<std::uint32_t, 3>;

// Every directed edge once, each with its reverse, and every vertex on a single fan.
bool IsClosedOrientedManifold(const std::vector<Triangle>& tris, std::size_t vertexCount) {
    tsl::robin_map<std::uint64_t, std::uint32_t, KeyHash> halfedges;
    halfedges.reserve(tris.size() * 3);
    for (std::uint32_t t = 0; t < tris.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            if (!halfedges.try_emplace(EdgeKey(tris[t][k], tris[t][(k + 1) % 3]), t).second) {
                return false;
            }
        }
    }
    for (const auto& [key, t] : halfedges) {
        if (!halfedges.contains(EdgeKey(std::uint32_t(key), std::uint32_t(key >> 32)))) {
            return false;
        }
    }
    // Walk the fan of each corner; a vertex met again from a fresh corner has two fans.
    std::vector<bool> cornerSeen(tris.size() * 3, false);
    std::vector<bool> vertexSeen(vertexCount, false);
    for (std::uint32_t t0 = 0; t0 < tris.size(); ++t0) {
        for (int k0 = 0; k0 < 3; ++k0) {
            if (cornerSeen[3 * t0 + k0]) {
                continue;
            }
            const std::uint32_t v = tris[t0][k0];
            if (vertexSeen[v]) {
                return false;
            }
            vertexSeen[v] = true;
            std::uint32_t t = t0;
            int k = k0;
            while (!cornerSeen[3 * t + k]) {
                cornerSeen[3 * t + k] = true;
                const std::uint32_t previous = tris[t][(k + 2) % 3];
                t = halfedges.find(EdgeKey(v, previous))->second;
                k = tris[t][0] == v ? 0 : (tris[t][1] == v ? 1 : 2);
            }
        }
    }
    return true;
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
    std::vector<Triangle> tris;
    tris.reserve(in.NumTri());
    for (std::size_t t = 0; t < in.NumTri(); ++t) {
        Triangle tri{resolve(in.triVerts[3 * t]), resolve(in.triVerts[3 * t + 1]),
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
        tris.push_back(tri);
    }
    if (tris.empty()) {
        return Error::NoError;
    }
    if (!IsClosedOrientedManifold(tris, positions.size())) {
        return Error::NotManifold;
    }

    mesh.reserve(Mesh::size_type(positions.size()), Mesh::size_type(tris.size() * 3 / 2),
                 Mesh::size_type(tris.size()));
    for (const auto& p : positions) {
        mesh.add_vertex(Point(p[0], p[1], p[2]));
    }
    for (const Triangle& tri : tris) {
        if (mesh.add_face(VertexIndex(tri[0]), VertexIndex(tri[1]), VertexIndex(tri[2])) ==
            Mesh::null_face()) {
            mesh.clear();
            return Error::NotManifold;
        }
    }

    // A closed mesh that encloses negative volume is inside out.
    double volume = 0.0;
    for (const Triangle& tri : tris) {
        const auto& a = positions[tri[0]];
        const auto& b = positions[tri[1]];
        const auto& c = positions[tri[2]];
        volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    if (volume < 0.0) {
        PMP::reverse_face_orientations(mesh);
    }
    return Error::NoError;
}

}  // namespace

Manifold::Manifold() : m_impl(std::make_shared<const Impl>()) {}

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
    if (Status() != Error::NoError) {
        return Manifold(Failure(Status()));
    }
    if (other.Status() != Error::NoError) {
        return Manifold(Failure(other.Status()));
    }
    if (IsEmpty() || other.IsEmpty()) {
        switch (op) {
            case OpType::Add:
                return IsEmpty() ? other : *this;
            case OpType::Subtract:
                return *this;
            case OpType::Intersect:
                return Manifold();
        }
    }

    // Corefinement changes its operands: work on copies.
    Mesh a = m_impl->mesh;
    Mesh b = other.m_impl->mesh;
    auto result = std::make_shared<Impl>();
    bool ok = false;
    const auto checked = CGAL::parameters::throw_on_self_intersection(true);
    try {
        switch (op) {
            case OpType::Add:
                ok = PMP::corefine_and_compute_union(a, b, result->mesh, checked, checked);
                break;
            case OpType::Subtract:
                ok = PMP::corefine_and_compute_difference(a, b, result->mesh, checked, checked);
                break;
            case OpType::Intersect:
                ok = PMP::corefine_and_compute_intersection(a, b, result->mesh, checked, checked);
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
    return Manifold(std::move(result));
}

Manifold Manifold::BatchBoolean(const std::vector<Manifold>& solids, OpType op) {
    if (solids.empty()) {
        return Manifold();
    }
    if (op == OpType::Subtract) {
        const std::vector<Manifold> rest(solids.begin() + 1, solids.end());
        return solids.front() - BatchBoolean(rest, OpType::Add);
    }
    // Pairwise reduction keeps the operands of each step about the same size.
    std::vector<Manifold> level = solids;
    while (level.size() > 1) {
        std::vector<Manifold> next;
        next.reserve((level.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
            next.push_back(level[i].Boolean(level[i + 1], op));
        }
        if (level.size() % 2 == 1) {
            next.push_back(level.back());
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
        // The interval of a lazy exact point is tight to far below float precision.
        const auto& p = mesh.point(v).approx();
        out.vertProperties.push_back(float(CGAL::to_double(p.x())));
        out.vertProperties.push_back(float(CGAL::to_double(p.y())));
        out.vertProperties.push_back(float(CGAL::to_double(p.z())));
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
