/*
 * Exercises GeometryFillet from face normals up to the full fillet pass, plus the fillet operation
 * of SolidMergeManifold. FindSharpEdges is checked on a cube, an L block, open and flat meshes and
 * a three-triangle fin, and BuildFilletStrip on the arcs it builds for each found edge.
 * ApplyFillet runs against FakeEngine instances registered with SolidMerge. Each instance records
 * how it was called and answers with a preset result. The returned mesh and the messages in a
 * LogCollector then show which engine was chosen and each fallback to the raw mesh-plus-strips
 * combination. The fixture requires that no engine is registered when a test starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "MeshFixtures.h"
#include "Scenia/Model.h"
#include "SolidMerge/GeometryFillet.h"
#include "SolidMerge/SolidMergeManifold.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// Plain dot product and Euclidean distance, so the checks need nothing beyond Vector3d subscripts
// and arithmetic.
double Dot(const Vector3d& a, const Vector3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Distance(const Vector3d& a, const Vector3d& b) {
    const Vector3d d = a - b;
    return std::sqrt(Dot(d, d));
}

// An L-shaped block (the notch at x > 1, y > 1) over z in [0, 1].
MeshDefinition LBlock() {
    // Vertices 0 to 5 are the outline at z = 0 and 6 to 11 the same outline at z = 1, so vertex i
    // + 6 sits above vertex i; vertex 3 is the notch corner (1, 1, 0).
    const double outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    MeshDefinition mesh;
    for (int z = 0; z < 2; ++z) {
        for (const auto& p : outline) {
            mesh.vertices.emplace_back(p[0], p[1], double(z));
        }
    }
    // The outline runs counter-clockwise seen from +z and every corner is visible from vertex 0,
    // so this fan covers the L without overlap; the top keeps that winding and the bottom swaps
    // two indices to face down.
    const u32 fan[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
    for (const auto& t : fan) {
        mesh.triangles.emplace_back(t[0], t[2], t[1]);              // bottom, facing down
        mesh.triangles.emplace_back(t[0] + 6, t[1] + 6, t[2] + 6);  // top
    }
    // Each outline edge i -> j becomes a wall quad of two triangles; for i = 0 the normal (j - i)
    // x (j + 6 - i) = (2, 0, 0) x (2, 0, 1) = (0, -2, 0) points out. The block ends with 8 cap and
    // 12 wall triangles.
    for (u32 i = 0; i < 6; ++i) {
        const u32 j = (i + 1) % 6;
        mesh.triangles.emplace_back(i, j, j + 6);
        mesh.triangles.emplace_back(i, j + 6, i + 6);
    }
    return mesh;
}

// A boolean engine that records its calls and answers as told.
class FakeEngine : public SolidMerge {
public:
    // The id serves both as the translation key and as the engine's id.
    FakeEngine(StringView id, u32 priority, bool accepts, BooleanResult result, u32 outputTriangles)
        : SolidMerge(TranslatedString(Translator::DefaultID(id), id), id),
          m_priority(priority),
          m_accepts(accepts),
          m_result(result),
          m_outputTriangles(outputTriangles) {}

    // Returns the configured result whatever it is given, after counting the call and storing the
    // operation and the sizes of the group list and of its first group (0 when there are no
    // groups). Unless the triangle count is kNoOutput, it appends one output mesh of that many
    // separate triangles with three fresh vertices each, so a count of 0 yields an empty output
    // mesh rather than none.
    BooleanResult runBoolean(SolidMergeParameters& parameters) override {
        ++runs;
        operation = parameters.operation;
        groupSizes = {parameters.groups.size(),
                      parameters.groups.empty() ? 0 : parameters.groups[0].size()};
        if (m_outputTriangles != kNoOutput) {
            MeshDefinition& out = parameters.output.emplace_back();
            for (u32 i = 0; i < m_outputTriangles; ++i) {
                out.vertices.emplace_back(double(i), 0.0, 0.0);
                out.vertices.emplace_back(double(i), 1.0, 0.0);
                out.vertices.emplace_back(double(i), 0.0, 1.0);
                out.triangles.emplace_back(3 * i, 3 * i + 1, 3 * i + 2);
            }
        }
        return m_result;
    }
    bool canRunBoolean(const SolidMergeParameters&) override { return m_accepts; }
    u32 priority() const override { return m_priority; }
    u32 capabilities() const override { return 0; }
    Buffer<BooleanDescription> defaultBooleanArguments() override { return {}; }

    // Triangle count that makes runBoolean append no output mesh at all.
    static constexpr u32 kNoOutput = 0xFFFFFFFFu;
    // Read back by the tests; operation and groupSizes keep these starting values until runBoolean
    // is called.
    int runs = 0;
    u32 operation = 99;
    std::pair<u32, u32> groupSizes{0, 0};

private:
    u32 m_priority;
    bool m_accepts;
    BooleanResult m_result;
    u32 m_outputTriangles;
};

class GeometryFilletTest : public ::testing::Test {
protected:
    // Tests assume no engine is left registered from elsewhere. The 3 is the id the no-sharp-edges
    // message is later expected to carry, and radius 0.2 is used by every strip and fillet test.
    void SetUp() override {
        ASSERT_TRUE(SolidMerge::AvailableBoolean().empty());
        auto [log, sink] = LogCollector::Create(3);
        params.log = log;
        params.radius = 0.2;
        collector = sink;
    }

    GeometryFillet::FilletParams params;
    std::shared_ptr<LogCollector> collector;
};

// The angle FindSharpEdges reports for a cube edge, whose two face normals are at right angles.
const double kHalfPi = std::numbers::pi / 2.0;

}  // namespace

TEST_F(GeometryFilletTest, FaceNormal) {
    // (2, 0, 0) x (0, 3, 0) = (0, 0, 6), normalised to +z.
    const Vector3d n = GeometryFillet::ComputeFaceNormal({0, 0, 0}, {2, 0, 0}, {0, 3, 0});
    EXPECT_NEAR(n[2], 1.0, 1e-15);
    // Collinear points give a zero cross product; the expected result is then exactly (0, 0, 1).
    const Vector3d degenerate = GeometryFillet::ComputeFaceNormal({1, 1, 1}, {2, 2, 2}, {3, 3, 3});
    EXPECT_EQ(degenerate[0], 0.0);
    EXPECT_EQ(degenerate[1], 0.0);
    EXPECT_EQ(degenerate[2], 1.0);
}

TEST_F(GeometryFilletTest, CubeHasTwelveSharpEdges) {
    const MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    const Buffer<GeometryFillet::SharpEdge> edges =
        GeometryFillet::FindSharpEdges(cube, 0.5, false);
    // Each of the 12 cube edges is reported once, with ordered vertex and face indices, angle pi/2
    // and convex; the diagonal inside each square face is not.
    ASSERT_EQ(edges.size(), 12u);
    for (const auto& e : edges) {
        EXPECT_LT(e.vertexA, e.vertexB);
        EXPECT_NEAR(e.angle, kHalfPi, 1e-12);
        EXPECT_TRUE(e.convex);
        EXPECT_LT(e.face0, e.face1);
        // Both faces really hold the edge.
        for (const u32 f : {e.face0, e.face1}) {
            const auto& t = cube.triangles[f];
            // An edge's two vertices must both appear in each of its faces, so exactly two corners
            // match.
            int hits = 0;
            for (u32 k = 0; k < 3; ++k) {
                hits += (t[k] == e.vertexA || t[k] == e.vertexB) ? 1 : 0;
            }
            EXPECT_EQ(hits, 2);
        }
    }
    // The six face diagonals are at angle 0: a threshold of 0 keeps them too.
    EXPECT_EQ(GeometryFillet::FindSharpEdges(cube, 0.0, false).size(), 18u);
    // A threshold equal to the angle keeps the edge; just above drops it.
    EXPECT_EQ(GeometryFillet::FindSharpEdges(cube, edges[0].angle, false).size(), 12u);
    EXPECT_EQ(
        GeometryFillet::FindSharpEdges(cube, std::nextafter(edges[0].angle, 4.0), false).size(),
        0u);
}

// One triangle has only border edges and the square's shared diagonal joins coplanar faces, so
// neither has a sharp edge; ApplyFillet then returns a mesh of the same size and logs one message
// at level Nothing with the collector's id 3.
TEST_F(GeometryFilletTest, OpenAndFlatMeshesHaveNoSharpEdges) {
    MeshDefinition triangle;
    triangle.vertices = {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0)};
    triangle.triangles.emplace_back(0u, 1u, 2u);
    MeshDefinition square = triangle;
    square.vertices.emplace_back(1.0, 1.0, 0.0);
    square.triangles.emplace_back(1u, 3u, 2u);
    for (const MeshDefinition* mesh : {&triangle, &square}) {
        collector->clear();
        EXPECT_TRUE(GeometryFillet::FindSharpEdges(*mesh, 0.5, false).empty());
        const MeshDefinition out = GeometryFillet::ApplyFillet(*mesh, params);
        EXPECT_EQ(out.triangles.size(), mesh->triangles.size());
        EXPECT_EQ(out.vertices.size(), mesh->vertices.size());
        ASSERT_EQ(collector->entries().size(), 1u);
        EXPECT_EQ(collector->entries()[0].message.message,
                  String("GeometryFillet: no sharp edges found above threshold."));
        EXPECT_EQ(collector->entries()[0].message.level, LogLevel::Nothing);
        EXPECT_EQ(collector->entries()[0].id, 3u);
    }
    // No triangles at all: an unchanged copy and no message.
    collector->clear();
    MeshDefinition pointsOnly;
    pointsOnly.vertices.emplace_back(1.0, 1.0, 1.0);
    EXPECT_EQ(GeometryFillet::ApplyFillet(pointsOnly, params).vertices.size(), 1u);
    EXPECT_TRUE(collector->entries().empty());
}

TEST_F(GeometryFilletTest, ConcaveEdgeOfAnLBlock) {
    const MeshDefinition block = LBlock();
    // The re-entrant edge runs from (1, 1, 0) (vertex 3) to (1, 1, 1) (vertex 9).
    const auto findNotch = [](const Buffer<GeometryFillet::SharpEdge>& edges) {
        for (const auto& e : edges) {
            if (e.vertexA == 3 && e.vertexB == 9) {
                return &e;
            }
        }
        return static_cast<const GeometryFillet::SharpEdge*>(nullptr);
    };
    // 18 = 6 bottom outline edges + 6 top outline edges + 6 vertical corners; the diagonals of the
    // caps and walls are flat. Only the notch edge 3-9 is concave.
    const Buffer<GeometryFillet::SharpEdge> all = GeometryFillet::FindSharpEdges(block, 0.5, false);
    EXPECT_EQ(all.size(), 18u);
    const GeometryFillet::SharpEdge* notch = findNotch(all);
    ASSERT_NE(notch, nullptr);
    EXPECT_FALSE(notch->convex);
    const Buffer<GeometryFillet::SharpEdge> convex =
        GeometryFillet::FindSharpEdges(block, 0.5, true);
    EXPECT_EQ(convex.size(), 17u);
    EXPECT_EQ(findNotch(convex), nullptr);
}

TEST_F(GeometryFilletTest, EdgeOfThreeTrianglesUsesTheFirstTwo) {
    // Edge 0-1 lies on the z axis and is shared by three triangles: face 0 with normal (0, 1, 0),
    // face 1 with (1, 0, 0) and face 2 with (0, -1, 0). Pairing faces 0 and 1 gives pi/2, while
    // faces 0 and 2 would give pi, so the angle shows which pair was taken; every other edge is a
    // border edge.
    MeshDefinition fin;
    fin.vertices = {Vector3d(0, 0, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0), Vector3d(0, 1, 0),
                    Vector3d(-1, 0, 0)};
    fin.triangles = {Vector<3, u32>(0u, 1u, 2u), Vector<3, u32>(1u, 0u, 3u),
                     Vector<3, u32>(0u, 1u, 4u)};
    const auto edges = GeometryFillet::FindSharpEdges(fin, 0.5, false);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].face0, 0u);
    EXPECT_EQ(edges[0].face1, 1u);
    EXPECT_NEAR(edges[0].angle, kHalfPi, 1e-12);
}

TEST_F(GeometryFilletTest, StripIsTangentToBothFaces) {
    // Convex edges of a cube and the concave edge of the L block.
    const MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    const MeshDefinition block = LBlock();
    for (const MeshDefinition* mesh : {&cube, &block}) {
        for (const auto& edge : GeometryFillet::FindSharpEdges(*mesh, 0.5, false)) {
            SCOPED_TRACE(testing::Message() << edge.vertexA << "-" << edge.vertexB);
            // Each strip is two rings of 9 points, one at vertexA and one at vertexB, joined by 8
            // quads of two triangles each.
            const MeshDefinition strip = GeometryFillet::BuildFilletStrip(edge, *mesh, params);
            ASSERT_EQ(strip.vertices.size(), 18u);
            ASSERT_EQ(strip.triangles.size(), 16u);
            // The arc centre lies on the bisector m of the normals, r / cos(angle / 2) from the
            // edge point, into the solid for convex edges and away from it for concave ones. For a
            // cube edge with r = 0.2 that is 0.2 / cos(pi / 4) = 0.283 along -m, which is 0.2
            // below each face plane, so the arc touches both faces.
            const double r = params.radius;
            const Vector3d m =
                (edge.normal0 + edge.normal1) /
                std::sqrt(Dot(edge.normal0 + edge.normal1, edge.normal0 + edge.normal1));
            const double sign = edge.convex ? -1.0 : 1.0;
            const double dist = r / std::cos(edge.angle / 2.0);
            for (u32 ring = 0; ring < 2; ++ring) {
                const Vector3d& q = mesh->vertices[ring == 0 ? edge.vertexA : edge.vertexB];
                const Vector3d centre = q + m * (dist * sign);
                // Ring k's points are vertices 9k to 9k + 8, in arc order.
                for (u32 j = 0; j <= 8; ++j) {
                    EXPECT_NEAR(Distance(strip.vertices[ring * 9 + j], centre), r, 1e-12);
                }
                // The arc starts on the plane of face 0 and ends on the plane of face 1.
                EXPECT_NEAR(Dot(strip.vertices[ring * 9] - q, edge.normal0), 0.0, 1e-12);
                EXPECT_NEAR(Dot(strip.vertices[ring * 9 + 8] - q, edge.normal1), 0.0, 1e-12);
                // Convex fillets stay inside the solid, concave ones outside.
                const Vector3d middle = strip.vertices[ring * 9 + 4] - q;
                EXPECT_EQ(Dot(middle, edge.normal0) < 0.0, edge.convex);
            }
            // Strip triangles index only the strip's own 18 vertices.
            for (const auto& t : strip.triangles) {
                for (u32 k = 0; k < 3; ++k) {
                    EXPECT_LT(t[k], 18u);
                }
            }
        }
    }
}

// A zero-length edge, and a pair of opposite normals whose sum leaves no bisector, each give an
// empty strip.
TEST_F(GeometryFilletTest, DegenerateEdgesGiveNoStrip) {
    MeshDefinition mesh = CubeMesh({0, 0, 0, 1, 1, 1});
    GeometryFillet::SharpEdge edge;
    edge.vertexA = 0;
    edge.vertexB = 0;  // zero length
    edge.normal0 = Vector3d(1, 0, 0);
    edge.normal1 = Vector3d(0, 1, 0);
    edge.angle = kHalfPi;
    EXPECT_TRUE(GeometryFillet::BuildFilletStrip(edge, mesh, params).vertices.empty());
    edge.vertexB = 1;
    edge.normal1 = Vector3d(-1, 0, 0);  // normals cancel out
    edge.angle = std::numbers::pi;
    EXPECT_TRUE(GeometryFillet::BuildFilletStrip(edge, mesh, params).vertices.empty());
}

TEST_F(GeometryFilletTest, WithoutEnginesReturnsMeshPlusStrips) {
    const MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    const MeshDefinition out = GeometryFillet::ApplyFillet(cube, params);
    // The strips are appended after the cube's own 8 vertices and 12 triangles; the loop below
    // checks that every index stays inside the combined vertex list.
    EXPECT_EQ(out.vertices.size(), 8u + 12u * 18u);
    EXPECT_EQ(out.triangles.size(), 12u + 12u * 16u);
    for (const auto& t : out.triangles) {
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_LT(t[k], out.vertices.size());
        }
    }
    EXPECT_TRUE(collector->contains("GeometryFillet: found 12 sharp edges to fillet.", 1));
    EXPECT_TRUE(collector->contains(
        "GeometryFillet: no boolean engine available; returning raw combined mesh.",
        LogLevel::Warning));
}

TEST_F(GeometryFilletTest, CleanupRunsOnTheHighestPriorityAcceptingEngine) {
    // refusing has the highest priority but declines canRunBoolean, so it is passed over; of the
    // two at 300, high, registered before tied, is the one that runs.
    FakeEngine low("low", 10, true, BooleanResult::e_success, 1);
    FakeEngine high("high", 300, true, BooleanResult::e_success, 2);
    FakeEngine refusing("refusing", 999, false, BooleanResult::e_success, 3);
    FakeEngine tied("tied", 300, true, BooleanResult::e_success, 4);
    for (SolidMerge* e : {static_cast<SolidMerge*>(&low), static_cast<SolidMerge*>(&high),
                          static_cast<SolidMerge*>(&refusing), static_cast<SolidMerge*>(&tied)}) {
        ASSERT_TRUE(SolidMerge::AddAvailableBooleanEngine(e));
    }
    MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    const Model model = Model::CreateRoot();
    cube.model = model;
    const MeshDefinition out = GeometryFillet::ApplyFillet(cube, params);
    EXPECT_EQ(high.runs, 1);
    EXPECT_EQ(low.runs + refusing.runs + tied.runs, 0);
    EXPECT_EQ(high.operation, BooleanOperation::e_union);
    // The cleanup is a union over one group holding the one combined mesh.
    EXPECT_EQ(high.groupSizes, (std::pair<u32, u32>{1, 1}));
    EXPECT_EQ(out.triangles.size(), 2u);  // the engine's output
    // The returned mesh is the engine's, yet it carries the input mesh's model.
    EXPECT_EQ(out.model.id(), model.id());
    EXPECT_FALSE(collector->contains("GeometryFillet: boolean cleanup failed", 0));
}

TEST_F(GeometryFilletTest, CleanupFailuresReturnTheRawCombination) {
    const MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    // 12 cube triangles plus 16 for each of the 12 strips: 204 in all.
    const u32 rawTriangles = 12 + 12 * 16;
    const struct {
        const char* name;
        bool accepts;
        BooleanResult result;
        u32 outputTriangles;
        const char* message;
    } cases[] = {
        {"refused", false, BooleanResult::e_success, 1,
         "GeometryFillet: no compatible boolean engine found."},
        {"failed", true, BooleanResult::e_library_failure, 1,
         "GeometryFillet: boolean cleanup failed, returning raw combined mesh."},
        {"no output", true, BooleanResult::e_success, FakeEngine::kNoOutput,
         "GeometryFillet: boolean cleanup failed, returning raw combined mesh."},
        {"empty output", true, BooleanResult::e_success, 0,
         "GeometryFillet: boolean cleanup failed, returning raw combined mesh."},
    };
    // Each case ends in the raw combination and a warning: an engine that refuses, one that
    // reports a library failure, one that succeeds without any output mesh, and one whose output
    // mesh is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        collector->clear();
        FakeEngine engine("fake", 1, c.accepts, c.result, c.outputTriangles);
        ASSERT_TRUE(SolidMerge::AddAvailableBooleanEngine(&engine));
        const MeshDefinition out = GeometryFillet::ApplyFillet(cube, params);
        EXPECT_EQ(out.triangles.size(), rawTriangles);
        EXPECT_TRUE(collector->contains(c.message, LogLevel::Warning));
    }
}

TEST_F(GeometryFilletTest, EngineOperationFiveFilletsEveryTarget) {
    SolidMergeManifold engine;
    ASSERT_TRUE(SolidMerge::AddAvailableBooleanEngine(&engine));
    auto [log, sink] = LogCollector::Create(11);
    SolidMergeParameters job;
    job.log = log;
    job.operation = BooleanOperation::e_fillet;
    job.tolerance = 0.0;  // radius 0.001
    MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    const Model model = Model::CreateRoot();
    cube.model = model;
    job.groups.emplace_back().push_back(cube);
    job.groups.emplace_back().push_back(CubeMesh({5, 5, 5, 6, 6, 6}));  // ignored
    EXPECT_EQ(engine.runBoolean(job), BooleanResult::e_success);
    // Only the first group is filleted; the single output mesh keeps that cube's model.
    ASSERT_EQ(job.output.size(), 1u);
    EXPECT_EQ(job.output[0].model.id(), model.id());
    EXPECT_TRUE(sink->contains("GeometryFillet: found 12 sharp edges to fillet.", 1));
    // The strips are open surfaces: the clean-up rejects the combination (a warning naming the
    // target) and the raw combination is the result, not an empty mesh.
    EXPECT_TRUE(sink->contains("Manifold rejected target mesh 0", LogLevel::Warning));
    EXPECT_TRUE(sink->contains(
        "GeometryFillet: boolean cleanup failed, returning raw combined mesh.", LogLevel::Warning));
    EXPECT_EQ(job.output[0].triangles.size(), 12u + 12u * 16u);
    // Strip points sit 0.001 from the arc centres, so the result hugs the cube.
    const Box box = MeshBounds(job.output[0]);
    EXPECT_NEAR(box[0], 0.0, 1e-9);
    EXPECT_NEAR(box[3], 1.0, 1e-9);
    // The fillet's own messages carry the id with all bits set.
    for (const auto& entry : sink->entries()) {
        EXPECT_EQ(entry.id, kNoLogID);
    }
}

TEST_F(GeometryFilletTest, EngineOperationFiveTakesTheToleranceAsRadius) {
    // No engine registered: the raw combination comes back, 18 strip vertices per cube edge. The
    // first point of each ring is the tangent point on face 0, the radius away from its corner.
    const MeshDefinition cube = CubeMesh({0, 0, 0, 1, 1, 1});
    const struct {
        double tolerance;
        double radius;
    } cases[] = {{0.25, 0.25}, {0.0, 0.001}, {-1.0, 0.001}};
    // A positive tolerance becomes the radius; 0 and negative values fall back to 0.001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolerance);
        SolidMergeManifold engine;  // not registered
        SolidMergeParameters job;
        job.operation = BooleanOperation::e_fillet;
        job.tolerance = c.tolerance;
        job.groups.emplace_back().push_back(cube);
        ASSERT_EQ(engine.runBoolean(job), BooleanResult::e_success);
        ASSERT_EQ(job.output.size(), 1u);
        const MeshDefinition& out = job.output[0];
        ASSERT_EQ(out.vertices.size(), 8u + 12u * 18u);
        // 24 rings = 12 edges x 2; strip vertices follow the 8 cube corners, 9 per ring, so ring k
        // starts at vertex 8 + 9k.
        for (u32 ring = 0; ring < 24; ++ring) {
            const Vector3d& start = out.vertices[8 + 9 * ring];
            double nearest = 1e300;
            for (u32 corner = 0; corner < 8; ++corner) {
                nearest = std::min(nearest, Distance(start, cube.vertices[corner]));
            }
            // Every radius here is below half an edge, so the nearest corner is the ring's own
            // corner, and the tangent point sits exactly the radius from it.
            EXPECT_NEAR(nearest, c.radius, 1e-12) << "ring " << ring;
        }
    }
}
