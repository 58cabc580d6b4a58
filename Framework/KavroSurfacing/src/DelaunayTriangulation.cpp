/*
 * Wraps CGAL's planar Delaunay triangulation. Points are mapped by the transform and checked for
 * finite x and y, then inserted one by one with each vertex carrying its input index. The finite
 * faces are read back as index triples. The exact-predicates kernel keeps orientation and
 * in-circle decisions exact while coordinates stay doubles.
 */
#include "KavroSurfacing/DelaunayTriangulation.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_face_base_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

namespace Kavro {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<u32, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_2<Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, DataStructure>;

}  // namespace

Buffer<Vector<3, u32>> DelaunayTriangulation::Delaunay(const Matrix4d& transform,
                                                       const Buffer<Vertex<3, double>>& points,
                                                       LogPtr log) {
    Buffer<Vector<3, u32>> triangles;
    // Fewer than three points cannot span an area, so CGAL is never reached.
    if (points.size() < 3) {
        return triangles;
    }
    Buffer<Vertex<3, double>> mapped;
    mapped.reserve(points.size());
    for (const Vertex<3, double>& p : points) {
        const Vertex<3, double> q = transform.transformPoint(p);
        // Only x and y are checked because z is dropped. One bad point rejects the whole set
        // instead of triangulating the rest.
        if (!std::isfinite(q.x()) || !std::isfinite(q.y())) {
            log.addMessage("Delaunay triangulation skipped: a point has no finite position",
                           LogLevel::Warning);
            return triangles;
        }
        mapped.push_back(q);
    }

    Triangulation triangulation;
    // Each insertion starts its point location from the face of the previous vertex, which is
    // cheap when consecutive points lie close together.
    Triangulation::Face_handle hint;
    for (u32 i = 0; i < mapped.size(); ++i) {
        const std::size_t before = triangulation.number_of_vertices();
        const Triangulation::Vertex_handle v =
            triangulation.insert(Kernel::Point_2(mapped[i].x(), mapped[i].y()), hint);
        // A point equal to an existing one returns that vertex without adding one, so the vertex
        // count decides whether to set info.
        if (triangulation.number_of_vertices() > before) {
            v->info() = i;  // a repeated point keeps the index it was first inserted with
        }
        hint = v->face();
    }
    // A dimension below 2 means the distinct points were collinear or fewer than three, so there
    // are no faces.
    if (triangulation.dimension() < 2) {
        return triangles;
    }
    triangles.reserve(u32(triangulation.number_of_faces()));
    // Only finite faces are read, because faces touching CGAL's infinite vertex carry no input
    // index. CGAL keeps face vertices counter-clockwise, which gives the documented orientation.
    for (auto face = triangulation.finite_faces_begin(); face != triangulation.finite_faces_end();
         ++face) {
        triangles.push_back(
            {face->vertex(0)->info(), face->vertex(1)->info(), face->vertex(2)->info()});
    }
    return triangles;
}

}  // namespace Kavro
