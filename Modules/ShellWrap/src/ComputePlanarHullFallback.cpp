/*
 * Triangulates a point set that has no volume in the plane fitted to it. The points are centred
 * and their covariance gives the plane normal, from which an orthonormal pair (u, v) spanning the
 * plane is built. WithinRoundingOfALine then turns away sets that are only a line. The rest go to
 * DelaunayTriangulation with a matrix made from u, v, n and the centre, and its triangles are
 * copied out, followed by reversed copies when both sides are asked for.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "KavroSurfacing/DelaunayTriangulation.h"
#include "Plintor/Matrix.h"
#include "ShellWrap/ConstructConvexHull.h"

namespace Kavro {

namespace {

// True when the points, seen in the plane (u, v) through `centre`, lie within the rounding of
// their coordinates of one line. Cofactors of such a set are rounding noise, the plane fitted
// to them is arbitrary, and the triangulation would give slivers.
template <class T>
bool WithinRoundingOfALine(const Buffer<Vector<3, T>>& points, const Vector3d& centre,
                           const Vector3d& u, const Vector3d& v) {
    // reach ends as the largest squared in-plane distance from the centre, and direction as the
    // point that gives it; scale is the largest absolute coordinate, which sizes the tolerance
    // below.
    double reach = 0.0, scale = 0.0;
    Vector3d direction;
    for (const Vector<3, T>& p : points) {
        const Vector3d q = Vector3d(p) - centre;
        const double a = u.dot(q), b = v.dot(q);
        if (a * a + b * b > reach) {
            reach = a * a + b * b;
            direction = {a, b, 0.0};
        }
        scale = std::max(
            {scale, std::abs(double(p.x())), std::abs(double(p.y())), std::abs(double(p.z()))});
    }
    // Every point projects onto the centre, or a distance is NaN, so there is no line to measure
    // against and the set counts as a line.
    if (!(reach > 0.0)) {
        return true;
    }
    direction /= std::sqrt(reach);
    // Example: float coordinates up to 100 give 64 × 1.19e-7 × 100 ≈ 7.6e-4.
    const double rounding = 64.0 * double(std::numeric_limits<T>::epsilon()) * scale;
    for (const Vector<3, T>& p : points) {
        const Vector3d q = Vector3d(p) - centre;
        // The 2D cross product of (a, b) with the unit direction is the point's distance from the
        // line through the centre and the farthest point; one point farther off than rounding
        // makes the set planar.
        if (std::abs(u.dot(q) * direction.y() - v.dot(q) * direction.x()) > rounding) {
            return false;
        }
    }
    return true;
}

}  // namespace

template <class T>
void ComputePlanarHullFallback(const Buffer<Vector<3, T>>& points, T epsilon, bool bothSides,
                               Buffer<Vector<3, unsigned int>>& triangles) {
    triangles.clear();
    const u32 count = points.size();
    // Fewer than three points cannot span a triangle; triangles has already been emptied.
    if (count < 3) {
        return;
    }
    // Best-fit plane: its normal is the cofactor row of the covariance matrix that is longest.
    Vector<3, T> centre;
    for (const Vector<3, T>& p : points) {
        centre += p;
    }
    centre /= T(count);
    T xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    for (const Vector<3, T>& p : points) {
        const Vector<3, T> r = p - centre;
        xx += r.x() * r.x();
        yy += r.y() * r.y();
        zz += r.z() * r.z();
        xy += r.x() * r.y();
        xz += r.x() * r.z();
        yz += r.y() * r.z();
    }
    // Example: (0,0,0), (1,0,0), (0,1,0) give xx = yy = 2/3, xy = -1/3 and zero z terms, so this
    // row is (0, 0, 1/3) and the other two rows vanish.
    Vector<3, T> normal(xy * yz - yy * xz, xy * xz - xx * yz, xx * yy - xy * xy);
    const Vector<3, T> second(yy * zz - yz * yz, xz * yz - xy * zz, xy * yz - yy * xz);
    const Vector<3, T> third(xz * yz - xy * zz, xx * zz - xz * xz, xy * xz - xx * yz);
    if (second.magnitudeSquared() > normal.magnitudeSquared()) {
        normal = second;
    }
    if (third.magnitudeSquared() > normal.magnitudeSquared()) {
        normal = third;
    }
    // No plane: all points on one line or one point, or a non-finite coordinate.
    const T length = normal.magnitude();
    if (!(length > T(0)) || !std::isfinite(double(length)) || !centre.isFinite()) {
        return;
    }
    const Vector3d n(normal / length);
    const Vector3d c(centre);

    Vector3d axis(0, 0, 1);
    // The axis taken is the one along which n has its smallest component, so it is the least
    // parallel to n; for n = (0, 0, 1) it is x, giving u = (1, 0, 0) and v = (0, 1, 0).
    if (std::abs(n.x()) <= std::abs(n.y()) && std::abs(n.x()) <= std::abs(n.z())) {
        axis = {1, 0, 0};
    } else if (std::abs(n.y()) <= std::abs(n.x()) && std::abs(n.y()) <= std::abs(n.z())) {
        axis = {0, 1, 0};
    }
    const Vector3d u = (axis - n * n.dot(axis)).normalized();
    const Vector3d v = n.cross(u);

    if (WithinRoundingOfALine(points, c, u, v)) {
        return;
    }

    constexpr double scale = 1000000.0;
    Matrix4d toPlane;
    const Vector3d basis[3] = {u, v, n};
    for (u32 col = 0; col < 3; ++col) {
        for (u32 row = 0; row < 3; ++row) {
            toPlane(row, col) = scale * basis[col][row];
        }
        toPlane(3, col) = -basis[col].dot(c);
    }

    Buffer<Vertex<3, double>> planar;
    planar.reserve(count);
    for (const Vector<3, T>& p : points) {
        planar.push_back(Vertex<3, double>(p));
    }
    const Buffer<Vector<3, u32>> found = DelaunayTriangulation::Delaunay(toPlane, planar, LogPtr());
    Buffer<Vector<3, unsigned int>> result;
    result.reserve(bothSides ? 2 * found.size() : found.size());
    for (const auto& t : found) {
        result.push_back({t[0], t[1], t[2]});
    }
    // Swapping the last two indices reverses each triangle's winding, so the copy faces the other
    // way.
    if (bothSides) {
        for (const auto& t : found) {
            result.push_back({t[0], t[2], t[1]});
        }
    }
    triangles.swap(result);
}

template SHELLWRAP_EXPORT void ComputePlanarHullFallback<float>(const Buffer<Vector<3, float>>&,
                                                                float, bool,
                                                                Buffer<Vector<3, unsigned int>>&);
template SHELLWRAP_EXPORT void ComputePlanarHullFallback<double>(const Buffer<Vector<3, double>>&,
                                                                 double, bool,
                                                                 Buffer<Vector<3, unsigned int>>&);

}  // namespace Kavro
