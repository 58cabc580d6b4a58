/*
 * Rounds the sharp edges of a triangle mesh. FindSharpEdges pairs the first two triangles met on
 * each undirected edge and keeps creases whose normals differ by at least the threshold angle.
 * BuildFilletStrip turns each crease into a separate strip of arc triangles. ApplyFillet appends
 * every strip to a copy of the mesh and asks the highest-priority boolean engine that accepts the
 * result for a single-group union as a clean-up. If no engine is usable or the clean-up fails,
 * ApplyFillet returns the raw combined mesh.
 */
#include "SolidMerge/GeometryFillet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <tsl/robin_map.h>

#include "KeyHash.h"
#include "Plintor/StringStream.h"
#include "Scenia/SolidMerge.h"

namespace Kavro {

namespace {

// Marks an empty side; an edge whose face1 keeps this value has one triangle only and is never
// filleted.
constexpr u32 kNoFace = 0xFFFFFFFFu;

// Holds the first two distinct triangles met on an undirected edge; any further triangle on that
// edge is ignored.
struct EdgeFaces {
    u32 face0 = kNoFace;
    u32 face1 = kNoFace;
};

Vector3d Cross(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                    a[0] * b[1] - a[1] * b[0]);
}

double Dot(const Vector3d& a, const Vector3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Length(const Vector3d& a) {
    return std::sqrt(Dot(a, a));
}

// Messages are dropped when the log has no sink.
void Write(const LogPtr& log, StringView text, u8 level) {
    if (log.hasSink()) {
        log.addMessage(text, level);
    }
}

}  // namespace

Ray<3, double> GeometryFillet::ComputeFaceNormal(const Vertex<3, double>& a,
                                                 const Vertex<3, double>& b,
                                                 const Vertex<3, double>& c) {
    const Vector3d n = Cross(b - a, c - a);
    const double length = Length(n);
    // A degenerate triangle gets the fixed normal (0, 0, 1) instead of a division by zero.
    if (length > 0.0) {
        return n / length;
    }
    return Ray<3, double>(0.0, 0.0, 1.0);
}

Buffer<GeometryFillet::SharpEdge> GeometryFillet::FindSharpEdges(const MeshDefinition& mesh,
                                                                 double threshold,
                                                                 bool convexOnly) {
    Buffer<SharpEdge> edges;
    if (mesh.triangles.empty()) {
        return edges;
    }
    const u32 vertexCount = mesh.vertices.size();
    tsl::robin_map<u64, EdgeFaces, KeyHash> table;
    table.reserve(std::size_t(mesh.triangles.size()) * 3 / 2 + 1);
    for (u32 t = 0; t < mesh.triangles.size(); ++t) {
        const Vector<3, u32>& tri = mesh.triangles[t];
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = tri[k];
            const u32 b = tri[(k + 1) % 3];
            // Both directions share one key with the smaller index in the high half: 7->3 and 3->7
            // both give (3 << 32) | 7, which the edge loop below unpacks again.
            const u64 key = (u64(std::min(a, b)) << 32) | std::max(a, b);
            auto [it, inserted] = table.try_emplace(key);
            if (inserted) {
                it.value().face0 = t;
            } else if (it->second.face1 == kNoFace && it->second.face0 != t) {
                it.value().face1 = t;
            }
        }
    }

    // Triangles with an index out of range get no normal and no edge.
    const auto inRange = [&](u32 t) {
        const Vector<3, u32>& tri = mesh.triangles[t];
        return tri[0] < vertexCount && tri[1] < vertexCount && tri[2] < vertexCount;
    };
    // Normals of out-of-range triangles stay unset; the edge loop reads them only for triangles
    // that pass inRange.
    Buffer<Vector3d> normals(mesh.triangles.size());
    for (u32 t = 0; t < mesh.triangles.size(); ++t) {
        if (inRange(t)) {
            const Vector<3, u32>& tri = mesh.triangles[t];
            normals[t] = ComputeFaceNormal(mesh.vertices[tri[0]], mesh.vertices[tri[1]],
                                           mesh.vertices[tri[2]]);
        }
    }

    // The table is walked in hash order, so the edges come out in no triangle order.
    for (const auto& [key, faces] : table) {
        if (faces.face1 == kNoFace || !inRange(faces.face0) || !inRange(faces.face1)) {
            continue;
        }
        const Vector3d& n0 = normals[faces.face0];
        const Vector3d& n1 = normals[faces.face1];
        const double angle = std::acos(std::clamp(Dot(n0, n1), -1.0, 1.0));
        // An angle equal to the threshold is kept: with a threshold of pi/4, a 90 degree crease
        // (about 1.571) is kept and a flat join (0) is skipped.
        if (threshold > angle) {
            continue;
        }
        const u32 vertexA = u32(key >> 32);
        const u32 vertexB = u32(key);
        const Vector<3, u32>& other = mesh.triangles[faces.face1];
        const Vector3d centroid =
            (mesh.vertices[other[0]] + mesh.vertices[other[1]] + mesh.vertices[other[2]]) / 3.0;
        // The edge counts as convex when face1's centroid lies on or behind face0's plane through
        // vertexA, not on the side normal0 points to.
        const bool convex = Dot(n0, centroid - mesh.vertices[vertexA]) <= 0.0;
        if (convexOnly && !convex) {
            continue;
        }
        SharpEdge& edge = edges.emplace_back();
        edge.vertexA = vertexA;
        edge.vertexB = vertexB;
        edge.face0 = faces.face0;
        edge.face1 = faces.face1;
        edge.normal0 = n0;
        edge.normal1 = n1;
        edge.angle = angle;
        edge.convex = convex;
    }
    return edges;
}

MeshDefinition GeometryFillet::BuildFilletStrip(const SharpEdge& edge, const MeshDefinition& mesh,
                                                const FilletParams& params) {
    MeshDefinition strip;
    if (edge.vertexA >= mesh.vertices.size() || edge.vertexB >= mesh.vertices.size()) {
        return strip;
    }
    const Vector3d& pa = mesh.vertices[edge.vertexA];
    const Vector3d& pb = mesh.vertices[edge.vertexB];
    const Vector3d e = pb - pa;
    const double edgeLength = Length(e);
    // A zero-length edge gives no direction along which to lay the strip.
    if (edgeLength < 1e-12) {
        return strip;
    }
    const Vector3d t = e / edgeLength;
    const Vector3d s = edge.normal0 + edge.normal1;
    const double sLength = Length(s);
    // Opposite normals give no bisector, so no strip is built.
    if (sLength < 1e-12) {
        return strip;
    }
    const Vector3d m = s / sLength;
    const double r = params.radius;
    const u32 n = params.segments;

    // The arc centre is r from both face planes: along the bisector, r / cos(angle / 2). Convex
    // edges round inward (centre inside the solid), concave ones fill the corner from outside.
    const double dist = r / std::cos(edge.angle * 0.5);
    const double sign = edge.convex ? -1.0 : 1.0;
    // For a convex edge u equals normal0, so phi = 0 puts the first arc point at centre + r *
    // normal0.
    const Vector3d u = edge.normal0 * (-sign);
    // The arc runs from the tangent point on face 0 to the one on face 1, turning about
    // normal0 x normal1 (parallel to the edge) by the angle between the normals.
    Vector3d axis = Cross(edge.normal0, edge.normal1);
    const double axisLength = Length(axis);
    // Parallel normals make the cross product vanish, and the edge direction serves as the axis
    // instead.
    axis = axisLength > 1e-12 ? axis / axisLength : t;
    const double sweep = edge.angle;

    const Vector3d axisCrossU = Cross(axis, u);
    const double axisDotU = Dot(axis, u);
    strip.vertices.reserve(2 * (n + 1));
    // Row A (indices 0..n) is the arc at vertexA, and row B (n+1..2n+1) is the same arc shifted to
    // vertexB.
    for (const Vector3d* q : {&pa, &pb}) {
        const Vector3d centre = *q + m * (dist * sign);
        for (u32 j = 0; j <= n; ++j) {
            // With segments = 0 each row has one point and no triangles are made, so ApplyFillet
            // skips the strip.
            const double phi = n == 0 ? 0.0 : double(j) / double(n) * sweep;
            // Rodrigues' rotation of u about the unit axis by phi.
            const Vector3d turned = u * std::cos(phi) + axisCrossU * std::sin(phi) +
                                    axis * (axisDotU * (1.0 - std::cos(phi)));
            strip.vertices.push_back(centre + turned * r);
        }
    }
    strip.triangles.reserve(2 * n);
    // Each segment joins the two rows with two triangles; with n = 4, segment 0 uses a0=0, a1=1,
    // b0=5, b1=6. The winding is reversed for concave edges.
    for (u32 i = 0; i < n; ++i) {
        const u32 a0 = i;
        const u32 a1 = i + 1;
        const u32 b0 = i + n + 1;
        const u32 b1 = i + n + 2;
        if (edge.convex) {
            strip.triangles.emplace_back(a0, b0, a1);
            strip.triangles.emplace_back(a1, b0, b1);
        } else {
            strip.triangles.emplace_back(a0, a1, b0);
            strip.triangles.emplace_back(a1, b1, b0);
        }
    }
    return strip;
}

MeshDefinition GeometryFillet::ApplyFillet(const MeshDefinition& mesh, const FilletParams& params) {
    // A mesh with nothing to fillet comes back unchanged and logs nothing.
    if (mesh.vertices.empty() || mesh.triangles.empty()) {
        return mesh;
    }
    const Buffer<SharpEdge> edges = FindSharpEdges(mesh, params.threshold, params.convexOnly);
    if (edges.empty()) {
        Write(params.log, "GeometryFillet: no sharp edges found above threshold.",
              LogLevel::Nothing);
        return mesh;
    }
    {
        String text("GeometryFillet: found ");
        text.append(StringStream<u32>::toString(edges.size()));
        text.append(" sharp edges to fillet.");
        Write(params.log, text, LogLevel::Info);
    }

    // Strips are built from the input mesh, never from this copy, so one strip does not see
    // another.
    MeshDefinition combined;
    combined.vertices = mesh.vertices;
    combined.triangles = mesh.triangles;
    combined.normals = mesh.normals;
    combined.vertex_tags = mesh.vertex_tags;
    combined.model = mesh.model;
    for (const SharpEdge& edge : edges) {
        const MeshDefinition strip = BuildFilletStrip(edge, mesh, params);
        if (strip.vertices.empty() || strip.triangles.empty()) {
            continue;
        }
        // Strip indices start at 0 and are shifted by the vertex count so far: with 8 vertices,
        // the strip triangle (0, 5, 1) becomes (8, 13, 9).
        const u32 offset = combined.vertices.size();
        combined.vertices.append(strip.vertices);
        for (const Vector<3, u32>& tri : strip.triangles) {
            combined.triangles.emplace_back(tri[0] + offset, tri[1] + offset, tri[2] + offset);
        }
    }

    const Buffer<BooleanEngineEntry> engines = SolidMerge::AvailableBoolean();
    if (engines.empty()) {
        Write(params.log,
              "GeometryFillet: no boolean engine available; returning raw combined mesh.",
              LogLevel::Warning);
        return combined;
    }

    // The clean-up is a union of one group holding only the combined mesh, with the caller's log
    // passed on to the engine.
    SolidMergeParameters cleanup;
    cleanup.groups.emplace_back().push_back(combined);
    cleanup.operation = BooleanOperation::e_union;
    cleanup.log = params.log;

    SolidMerge* chosen = nullptr;
    for (const BooleanEngineEntry& entry : engines) {
        // The comparison is strict, so among engines of equal priority the first one listed wins.
        if (entry.second && entry.second->canRunBoolean(cleanup) &&
            (!chosen || entry.second->priority() > chosen->priority())) {
            chosen = entry.second;
        }
    }
    if (!chosen) {
        Write(params.log, "GeometryFillet: no compatible boolean engine found.", LogLevel::Warning);
        return combined;
    }

    // A result without triangles, or the combined mesh handed back unprocessed, is no clean-up.
    const BooleanResult result = chosen->runBoolean(cleanup);
    if (result != BooleanResult::e_success || cleanup.output.empty() ||
        cleanup.output[0].triangles.empty() || cleanup.output[0].passed_through) {
        Write(params.log, "GeometryFillet: boolean cleanup failed, returning raw combined mesh.",
              LogLevel::Warning);
        return combined;
    }
    // The engine's output replaces every field of the mesh except model, which is restored from
    // the input.
    MeshDefinition cleaned = cleanup.output[0];
    cleaned.model = mesh.model;
    return cleaned;
}

}  // namespace Kavro
