/*
 * Exercises SolidMergeManifold through runBoolean on one SolidMergeParameters. In it, group 0
 * holds the targets, any later groups hold the tools, and results are appended to `output`. The
 * fixture points the parameters' log at a LogCollector, so each test can read back the warnings
 * and entries the engine produced. The tests check result codes, the order and number of appended
 * meshes, and the volume, closedness and bounds of each result. They also cover the passed_through
 * flag and warning text for rejected inputs, that parallel targets give the same result as a lone
 * run, and how cancellation and exceptions raised by the log sink end a call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "EngineRoundTrip.h"
#include "MeshFixtures.h"
#include "Scenia/Model.h"
#include "SolidMerge/SolidMergeManifold.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// gtest builds a fresh fixture for each test. Within one test, the same engine and parameters are
// reused across loop iterations, so loops reset `output`, `groups` and the collector themselves.
class SolidMergeManifoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Create(7) gives the log handle and its collector. The id 7 is the one
        // ResultCodesAndMessages expects on the logged entry and passes to requestCancel.
        auto [log, sink] = LogCollector::Create(7);
        params.log = log;
        collector = sink;
    }

    // Group 0 = targets, group 1.. = one group per tool list.
    void setGroups(std::initializer_list<Buffer<MeshDefinition>> groups) {
        // Groups are replaced, not added to, so the helper can be called again in each loop
        // iteration.
        params.groups.clear();
        for (const auto& g : groups) {
            params.groups.push_back(g);
        }
    }

    // Only warning-level messages; the tests compare these texts exactly.
    std::vector<String> warnings() const { return collector->messages(LogLevel::Warning); }

    SolidMergeManifold engine;
    SolidMergeParameters params;
    std::shared_ptr<LogCollector> collector;
};

// Compares min x y z then max x y z, each to within 1e-5 absolute.
void ExpectBounds(const MeshDefinition& mesh, const Box& expected) {
    const Box b = MeshBounds(mesh);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(b[i], expected[i], 1e-5) << "bound " << i;
    }
}

// kA and kB each have volume 8 and overlap in the unit cube [1,2]^3, so their union is 8 + 8 - 1 =
// 15, kA minus kB is 7 and their intersection is 1.
const Box kA{0, 0, 0, 2, 2, 2};
const Box kB{1, 1, 1, 3, 3, 3};

}  // namespace

TEST_F(SolidMergeManifoldTest, DescribesItself) {
    EXPECT_EQ(engine.identifier(), String("manifold"));
    EXPECT_EQ(engine.displayName().text(), String("Manifold"));
    // Fixed values returned by the engine; the test pins them without interpreting them.
    EXPECT_EQ(engine.priority(), 200u);
    EXPECT_EQ(engine.capabilities(), 72u);
    const Buffer<BooleanDescription> arguments = engine.defaultBooleanArguments();
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0].engineIdentifier(), String("manifold"));
    EXPECT_EQ(arguments[0].name().text(), String("Manifold"));
}

// The target is points-only in every row, so the answer depends only on the operation number and
// on whether the tool group holds a closed cube. Operations 2 and 6 give false even with a cube.
TEST_F(SolidMergeManifoldTest, CanRunBooleanByOperationAndInput) {
    MeshDefinition pointsOnly;
    pointsOnly.vertices.emplace_back(0.0, 0.0, 0.0);
    const struct {
        u32 operation;
        bool withMesh;
        bool expected;
    } cases[] = {
        {0, true, true}, {1, true, true}, {2, true, false}, {3, true, true},
        {4, true, true}, {5, true, true}, {6, true, false}, {0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        params.operation = c.operation;
        setGroups({{pointsOnly}, {c.withMesh ? CubeMesh(kA) : pointsOnly}});
        EXPECT_EQ(engine.canRunBoolean(params), c.expected);
    }
    // With no groups at all there is nothing to run, whatever the operation.
    params.groups.clear();
    params.operation = 0;
    EXPECT_FALSE(engine.canRunBoolean(params));
}

TEST_F(SolidMergeManifoldTest, BooleansOfOverlappingCubes) {
    const struct {
        const char* name;
        u32 operation;
        double volume;
        Box box;
    } cases[] = {
        {"union", BooleanOperation::e_union, 15.0, {0, 0, 0, 3, 3, 3}},
        {"subtract", BooleanOperation::e_subtract, 7.0, kA},
        {"intersect", BooleanOperation::e_intersect, 1.0, {1, 1, 1, 2, 2, 2}},
        // Both non-overlapping parts: 2 * (8 - 1).
        {"symmetric difference",
         BooleanOperation::e_symmetric_difference,
         14.0,
         {0, 0, 0, 3, 3, 3}},
    };
    // The root model is attached to the target so the test can check that the result carries the
    // same model id.
    const Model model = Model::CreateRoot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshDefinition target = CubeMesh(kA);
        target.model = model;
        setGroups({{target}, {CubeMesh(kB)}});
        params.operation = c.operation;
        params.output.clear();
        // A unit cube already in `output` shows that results are appended after it rather than
        // replacing the list, and that it keeps volume 1.
        MeshDefinition earlier = CubeMesh({9, 9, 9, 10, 10, 10});
        params.output.push_back(earlier);

        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 2u);
        EXPECT_NEAR(MeshVolume(params.output[0]), 1.0, 1e-12);  // kept as it was
        const MeshDefinition& result = params.output[1];
        EXPECT_NEAR(MeshVolume(result), c.volume, 1e-5);
        EXPECT_TRUE(MeshIsClosed(result));
        ExpectBounds(result, c.box);
        EXPECT_EQ(result.model.id(), model.id());
        EXPECT_FALSE(result.passed_through);
    }
    EXPECT_TRUE(warnings().empty());
}

// The bar has volume 4. The tools span x from 1 to 2 and from 1.5 to 2.5, and run past the bar in
// y and z, so their union removes the slab x in [1, 2.5] of volume 1.5, leaving 2.5.
TEST_F(SolidMergeManifoldTest, ToolsOfSeveralGroupsAreUnitedFirst) {
    // Two overlapping tools in different groups take one bite out of the bar.
    setGroups({{CubeMesh({0, 0, 0, 4, 1, 1})},
               {CubeMesh({1, -1, -1, 2, 2, 2})},
               {CubeMesh({1.5, -1, -1, 2.5, 2, 2})}});
    params.operation = BooleanOperation::e_subtract;
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 1u);
    EXPECT_NEAR(MeshVolume(params.output[0]), 4.0 - 1.5, 1e-5);
    EXPECT_TRUE(MeshIsClosed(params.output[0]));
    ExpectBounds(params.output[0], {0, 0, 0, 4, 1, 1});
}

// Target i overlaps only tool i, because the next tool starts 10 units further along x. The six
// tools are united into one, and each target still loses 1, leaving 7, with the outputs in target
// order.
TEST_F(SolidMergeManifoldTest, SeveralTargetsKeepTheirOrder) {
    Buffer<MeshDefinition> targets;
    for (int i = 0; i < 6; ++i) {
        targets.push_back(CubeMesh({10.0 * i, 0, 0, 10.0 * i + 2, 2, 2}));
    }
    Buffer<MeshDefinition> tools;
    for (int i = 0; i < 6; ++i) {
        tools.push_back(CubeMesh({10.0 * i + 1, 1, 1, 10.0 * i + 3, 3, 3}));
    }
    setGroups({targets, tools});
    params.operation = BooleanOperation::e_subtract;
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(MeshVolume(params.output[i]), 7.0, 1e-5);
        ExpectBounds(params.output[i], {10.0 * i, 0, 0, 10.0 * i + 2, 2, 2});
    }
}

// An empty intersection counts as a success with an empty mesh, not as a passed-through input, and
// logs nothing.
TEST_F(SolidMergeManifoldTest, DisjointIntersectionIsEmpty) {
    setGroups({{CubeMesh(kA)}, {CubeMesh({5, 5, 5, 6, 6, 6})}});
    params.operation = BooleanOperation::e_intersect;
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 1u);
    EXPECT_TRUE(params.output[0].triangles.empty());
    EXPECT_FALSE(params.output[0].passed_through);
    EXPECT_TRUE(warnings().empty());
}

// With only a target group, every listed operation number, including 9, gives each target back
// rebuilt. output[1] is kB with its volume of 8.
TEST_F(SolidMergeManifoldTest, WithoutToolsTargetsAreRebuilt) {
    for (const u32 operation : {0u, 1u, 2u, 3u, 4u, 9u}) {
        SCOPED_TRACE(operation);
        setGroups({{CubeMesh(kA), CubeMesh(kB)}});
        params.operation = operation;
        params.output.clear();
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 2u);
        EXPECT_NEAR(MeshVolume(params.output[1]), 8.0, 1e-9);
        EXPECT_TRUE(MeshIsClosed(params.output[1]));
    }
}

TEST_F(SolidMergeManifoldTest, ResultCodesAndMessages) {
    // No groups at all: 8, silently.
    params.groups.clear();
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_no_input);
    EXPECT_TRUE(collector->entries().empty());

    // Empty target group: 8 and the warning; the fillet returns 0 with nothing appended.
    setGroups({{}, {CubeMesh(kB)}});
    params.operation = BooleanOperation::e_union;
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_no_input);
    EXPECT_TRUE(collector->contains("Manifold: target group is empty.", LogLevel::Warning));
    ASSERT_EQ(collector->entries().size(), 1u);
    EXPECT_EQ(collector->entries()[0].id, 7u);
    // With the same empty target group, the fillet operation returns e_success and appends
    // nothing.
    params.operation = BooleanOperation::e_fillet;
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    EXPECT_TRUE(params.output.empty());

    // Unsupported operation with a tool: 5, after unusable targets were passed on.
    MeshDefinition pointsOnly;
    pointsOnly.vertices.emplace_back(1.0, 2.0, 3.0);
    // The points-only target is copied into `output` before the unsupported operation is reported.
    // The cube target after it is not appended, so the output holds only the 1-vertex mesh.
    for (const u32 operation : {2u, 6u, 100u}) {
        SCOPED_TRACE(operation);
        setGroups({{pointsOnly, CubeMesh(kA)}, {CubeMesh(kB)}});
        params.operation = operation;
        params.output.clear();
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_unsupported);
        ASSERT_EQ(params.output.size(), 1u);
        EXPECT_EQ(params.output[0].vertices.size(), 1u);
    }

    // Cancelled before the first mesh: 7, nothing appended.
    setGroups({{CubeMesh(kA)}, {CubeMesh(kB)}});
    params.operation = BooleanOperation::e_union;
    params.output.clear();
    // Marks id 7 as cancelled in the collector. Both the union and the fillet then return
    // e_cancelled without appending anything.
    collector->requestCancel(7);
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_cancelled);
    EXPECT_TRUE(params.output.empty());
    params.operation = BooleanOperation::e_fillet;
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_cancelled);
    EXPECT_TRUE(params.output.empty());
}

// The fixture's default operation is used. A target without triangles is copied unchanged and
// produces no log entry.
TEST_F(SolidMergeManifoldTest, UnusableTargetIsCopiedSilently) {
    MeshDefinition pointsOnly;
    pointsOnly.vertices.emplace_back(1.0, 2.0, 3.0);
    setGroups({{pointsOnly}, {CubeMesh(kB)}});
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 1u);
    EXPECT_EQ(params.output[0].vertices.size(), 1u);
    EXPECT_TRUE(collector->entries().empty());
}

TEST_F(SolidMergeManifoldTest, RejectedTargetIsPassedThroughAndFlagged) {
    MeshDefinition open = CubeMesh(kA);
    // Removing one triangle of a cube leaves its three edges each used once, which the expected
    // message reports as boundary_edges=3.
    open.triangles.pop_back();  // three boundary edges
    const Model model = Model::CreateRoot();
    open.model = model;
    // "mesh 1" is the open cube's index within the target group; the valid kB cube comes before
    // it.
    const String expected(
        "Manifold rejected target mesh 1: NotManifold (edges shared by != 2 triangles, or "
        "non-manifold vertices) (verts=8, tris=11, boundary_edges=3, nonmanifold_edges=0)");
    // With a tool (the result fails too, but the target's warning wins) and without one.
    for (const bool withTool : {true, false}) {
        SCOPED_TRACE(withTool);
        collector->clear();
        params.output.clear();
        if (withTool) {
            setGroups({{CubeMesh(kB), open}, {CubeMesh(kB)}});
        } else {
            setGroups({{CubeMesh(kB), open}});
        }
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 2u);
        EXPECT_FALSE(params.output[0].passed_through);
        // A passed-through target keeps its 11 triangles and its model, and is flagged.
        const MeshDefinition& passed = params.output[1];
        EXPECT_TRUE(passed.passed_through);
        EXPECT_EQ(passed.triangles.size(), 11u);
        EXPECT_EQ(passed.model.id(), model.id());
        EXPECT_EQ(warnings(), std::vector<String>{expected});
    }
}

TEST_F(SolidMergeManifoldTest, BadInputGivesStatusMessages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MeshDefinition nonFinite = CubeMesh(kA);
    nonFinite.vertices[3][1] = nan;
    MeshDefinition outOfRange = CubeMesh(kA);
    // Index 99 points past the 8 vertices. The expected message reports 4 boundary edges for this
    // mesh.
    outOfRange.triangles[4][2] = 99;
    // Two overlapping cubes in one mesh: closed, but crossing itself.
    const MeshDefinition crossing = Joined(CubeMesh(kA), CubeMesh(kB));
    const struct {
        const char* name;
        MeshDefinition target;
        MeshDefinition tool;
        const char* message;
    } cases[] = {
        {"non-finite target", nonFinite, CubeMesh(kB),
         "Manifold rejected target mesh 0: NonFiniteVertex (NaN/Inf in coordinates) (verts=8, "
         "tris=12, boundary_edges=0, nonmanifold_edges=0)"},
        {"index out of range", outOfRange, CubeMesh(kB),
         "Manifold rejected target mesh 0: VertexOutOfBounds (triangle index references "
         "nonexistent vertex) (verts=8, tris=12, boundary_edges=4, nonmanifold_edges=0)"},
        {"non-finite tool", CubeMesh(kB), nonFinite,
         "Manifold rejected tool mesh: NonFiniteVertex (NaN/Inf in coordinates)"},
        {"self-intersecting target", crossing, CubeMesh({1.5, -1, 1.5, 2.5, 4, 2.5}),
         "Manifold: target mesh 0 intersects itself (18 triangle pairs)"},
        {"self-intersecting tool", CubeMesh({1.5, -1, 1.5, 2.5, 4, 2.5}), crossing,
         "Manifold: tool mesh intersects itself (18 triangle pairs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        collector->clear();
        params.output.clear();
        setGroups({{c.target}, {c.tool}});
        params.operation = BooleanOperation::e_subtract;
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 1u);
        EXPECT_TRUE(params.output[0].passed_through);
        EXPECT_EQ(params.output[0].triangles.size(), c.target.triangles.size());
        EXPECT_EQ(warnings(), std::vector<String>{String(c.message)});
    }
}

TEST_F(SolidMergeManifoldTest, ZeroToleranceScalesWithTheBox) {
    // A triangle soup of a box with a 1000-unit diagonal: corners 0.0005 apart weld (tolerance
    // 0.001), corners 0.002 apart do not.
    const double side = 1000.0 / std::sqrt(3.0);
    for (const auto& [jitter, welds] : {std::pair{0.0005, true}, std::pair{0.002, false}}) {
        SCOPED_TRACE(jitter);
        const MeshDefinition shared = CubeMesh({0, 0, 0, side, side, side});
        MeshDefinition soup;
        u32 n = 0;
        // Each triangle gets its own three vertices (36 in all). Corner k of each triangle is
        // moved along axis k by +jitter or -jitter, alternating with the running vertex count n,
        // so corners at the same position no longer coincide.
        for (const auto& t : shared.triangles) {
            for (u32 k = 0; k < 3; ++k) {
                Vector3d p = shared.vertices[t[k]];
                p[k] += jitter * (n % 2 == 0 ? 1.0 : -1.0);
                soup.vertices.push_back(p);
                ++n;
            }
            soup.triangles.emplace_back(n - 3, n - 2, n - 1);
        }
        setGroups({{soup}});
        // A zero tolerance makes the engine choose one from the box; the existing comment above
        // gives it as 0.001 for this box.
        params.tolerance = 0.0;
        params.output.clear();
        collector->clear();
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 1u);
        EXPECT_EQ(params.output[0].passed_through, !welds);
        EXPECT_EQ(MeshIsClosed(params.output[0]), welds);
        if (welds) {
            // side is about 577.35, so the allowed error side * side * 0.01 is about 3333 against
            // a volume of about 1.92e8.
            EXPECT_NEAR(MeshVolume(params.output[0]), side * side * side, side * side * 0.01);
        }
    }
}

// The result's minimum x must equal 1/3 rounded to float, so the test expects coordinates to pass
// through single precision.
TEST_F(SolidMergeManifoldTest, FloatRoundTrip) {
    const double third = 1.0 / 3.0;
    setGroups({{CubeMesh({third, 0, 0, 1, 1, 1})}});
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    EXPECT_EQ(MeshBounds(params.output[0])[0], double(float(third)));
}

TEST_F(SolidMergeManifoldTest, OverlappingSpheres) {
    const MeshDefinition a = SphereMesh(12, Vector3d(0, 0, 0), 1.0);
    const MeshDefinition b = SphereMesh(12, Vector3d(0.6, 0.14, 0.1), 1.0);
    ASSERT_TRUE(MeshIsClosed(a));
    const double va = MeshVolume(a);
    // A 12-per-face projected cube sphere (1728 triangles) of radius 1 has a volume a little under
    // 4/3 pi, which is about 4.19, so it must exceed 4.
    ASSERT_GT(va, 4.0);
    setGroups({{a}, {b}});
    // Output is not cleared between the three runs, so output holds the union, the intersection
    // and the difference in that order.
    params.operation = BooleanOperation::e_union;
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    params.operation = BooleanOperation::e_intersect;
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    params.operation = BooleanOperation::e_subtract;
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 3u);
    EXPECT_TRUE(warnings().empty());
    const double sum = MeshVolume(params.output[0]);
    const double common = MeshVolume(params.output[1]);
    const double difference = MeshVolume(params.output[2]);
    // Float rounding of the inputs moves volumes by far less than 1e-4.
    EXPECT_NEAR(sum, 2 * va - common, 1e-4);
    EXPECT_NEAR(difference, va - common, 1e-4);
    for (const MeshDefinition& out : params.output) {
        EXPECT_TRUE(MeshIsClosed(out));
        EXPECT_FALSE(out.passed_through);
    }
}

TEST_F(SolidMergeManifoldTest, ParallelTargetsShareOneCurvedTool) {
    // Every target is corefined with the same tool on its own thread; each gives what it gives
    // alone.
    const MeshDefinition tool = SphereMesh(16, Vector3d(0.6, 0.14, 0.1), 1.0);
    Buffer<MeshDefinition> targets;
    for (int i = 0; i < 8; ++i) {
        targets.push_back(SphereMesh(16, Vector3d(0, 0, 0.05 * i), 1.0));
    }
    for (const u32 operation : {BooleanOperation::e_union, BooleanOperation::e_subtract}) {
        SCOPED_TRACE(operation);
        params.output.clear();
        setGroups({targets, {tool}});
        params.operation = operation;
        ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const EngineResult alone = RunEngine(operation, targets[i], {tool});
            EXPECT_FALSE(params.output[i].passed_through);
            EXPECT_EQ(params.output[i].vertices, alone.mesh.vertices);
            EXPECT_EQ(params.output[i].triangles, alone.mesh.triangles);
        }
    }
}

TEST_F(SolidMergeManifoldTest, LargeMeshIsRebuilt) {
    // 20k triangles: enough vertices for edge keys to collide badly under a weak hash.
    const MeshDefinition sphere = SphereMesh(41, Vector3d(1, 2, 3), 50.0);
    setGroups({{sphere}});
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 1u);
    EXPECT_FALSE(params.output[0].passed_through);
    EXPECT_TRUE(MeshIsClosed(params.output[0]));
    // The rebuilt sphere must keep its volume to within 0.1%.
    EXPECT_NEAR(MeshVolume(params.output[0]), MeshVolume(sphere), 1e-3 * MeshVolume(sphere));
}

TEST_F(SolidMergeManifoldTest, SeveralTargetsReportInTargetOrder) {
    // Targets run in parallel; outputs and warnings still follow the target order.
    MeshDefinition open = CubeMesh(kA);
    open.triangles.pop_back();
    MeshDefinition nonFinite = CubeMesh(kA);
    nonFinite.vertices[0][0] = std::numeric_limits<double>::infinity();
    // Target 2 is 2 x 2 x 4 (volume 16). kB removes [1,2] x [1,2] x [1,3] from it, which has
    // volume 2, leaving 14. Targets 1 and 3 are rejected, and their volume entries are not
    // checked.
    setGroups({{CubeMesh(kA), open, CubeMesh({0, 0, 0, 2, 2, 4}), nonFinite, CubeMesh(kA)},
               {CubeMesh(kB)}});
    params.operation = BooleanOperation::e_subtract;
    ASSERT_EQ(engine.runBoolean(params), BooleanResult::e_success);
    ASSERT_EQ(params.output.size(), 5u);
    const double volumes[5] = {7.0, 0.0, 14.0, 0.0, 7.0};
    for (u32 i : {0u, 2u, 4u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(params.output[i].passed_through);
        EXPECT_NEAR(MeshVolume(params.output[i]), volumes[i], 1e-5);
    }
    EXPECT_TRUE(params.output[1].passed_through);
    EXPECT_TRUE(params.output[3].passed_through);
    const std::vector<String> messages = warnings();
    ASSERT_EQ(messages.size(), 2u);
    // The warnings come in target order, by index 1 then 3, even though the targets run in
    // parallel.
    EXPECT_TRUE(
        messages[0].toStdString().starts_with("Manifold rejected target mesh 1: NotManifold"));
    EXPECT_TRUE(
        messages[1].toStdString().starts_with("Manifold rejected target mesh 3: NonFiniteVertex"));
}

namespace {

// Answers "cancelled" from the n-th question on.
class CancelAfter : public InfoPipe {
public:
    explicit CancelAfter(int questions) : m_left(questions) {}
    void addMessage(u32, const LogMessage&) override {}
    // fetch_sub returns the value before the decrement. With 4, the first four calls see 4, 3, 2,
    // 1 and answer false, and the fifth sees 0 and answers true. The atomic keeps this count right
    // when workers ask at the same time.
    bool isCancelled(u32) const override { return m_left.fetch_sub(1) <= 0; }

private:
    mutable std::atomic<int> m_left;
};

}  // namespace

TEST_F(SolidMergeManifoldTest, CancellationAmongParallelTargetsKeepsACleanPrefix) {
    Buffer<MeshDefinition> targets;
    for (int i = 0; i < 6; ++i) {
        targets.push_back(CubeMesh({10.0 * i, 0, 0, 10.0 * i + 2, 2, 2}));
    }
    // Only target 0 meets the tool, so it alone loses 1 (7 left) and the others keep 8.
    setGroups({targets, {CubeMesh({1, 1, 1, 3, 3, 3})}});
    params.operation = BooleanOperation::e_subtract;
    // One question for the tool, then three targets go ahead.
    params.log = LogPtr(std::make_shared<CancelAfter>(4), 1);
    EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_cancelled);
    ASSERT_LE(params.output.size(), 3u);
    for (u32 i = 0; i < params.output.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectBounds(params.output[i], {10.0 * i, 0, 0, 10.0 * i + 2, 2, 2});
        EXPECT_NEAR(MeshVolume(params.output[i]), i == 0 ? 7.0 : 8.0, 1e-5);
    }
}

namespace {

// An exception whose what() gives no text.
struct TextlessError : std::exception {
    // The expected engine message for this exception ends right after "Manifold exception: ".
    const char* what() const noexcept override { return nullptr; }
};

// Records messages; its cancellation query throws from the n-th question on (a sink that fails
// while the engine runs).
class ThrowingPipe : public InfoPipe {
public:
    enum class Kind { Standard, Textless, Other };

    ThrowingPipe(int questions, Kind kind) : m_left(questions), m_kind(kind) {}

    // Locked because the test expects the engine to ask from worker threads, which may also report
    // messages.
    void addMessage(u32 id, const LogMessage& message) override {
        const std::lock_guard lock(m_mutex);
        m_messages.emplace_back(id, message);
    }
    bool isCancelled(u32) const override {
        // The same countdown as CancelAfter: with 0, the very first query throws.
        if (m_left.fetch_sub(1) > 0) {
            return false;
        }
        switch (m_kind) {
            case Kind::Standard:
                throw std::runtime_error("sink gone");
            case Kind::Textless:
                throw TextlessError();
            case Kind::Other:
                // Throws an int, which is not a std::exception; the expected outcome for this kind
                // is the failure code with no message.
                throw 42;
        }
        // Reached only for a Kind outside the three cases; it is needed so that every path
        // returns.
        return false;
    }
    std::vector<std::pair<u32, LogMessage>> messages() const {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::atomic<int> m_left;
    Kind m_kind;
    mutable std::mutex m_mutex;
    std::vector<std::pair<u32, LogMessage>> m_messages;
};

}  // namespace

TEST_F(SolidMergeManifoldTest, ExceptionsDuringTheRunGiveLibraryFailure) {
    using Kind = ThrowingPipe::Kind;
    const struct {
        const char* name;
        // With three targets and two tool groups, 0 makes the first tool's query throw, 1 the
        // second tool's, and 2 the first query made for a target.
        int questions;  // answered before the query throws
        Kind kind;
        const char* message;  // at level 150, or none
    } cases[] = {
        {"first tool", 0, Kind::Standard, "Manifold exception: sink gone"},
        {"second tool", 1, Kind::Standard, "Manifold exception: sink gone"},
        // Targets are asked on worker threads; the exception still reaches the call's guard.
        {"targets", 2, Kind::Standard, "Manifold exception: sink gone"},
        {"no text", 2, Kind::Textless, "Manifold exception: "},
        {"not a standard exception", 0, Kind::Other, nullptr},
        {"not a standard exception at the targets", 2, Kind::Other, nullptr},
    };
    MeshDefinition earlier = CubeMesh({9, 9, 9, 10, 10, 10});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = std::make_shared<ThrowingPipe>(c.questions, c.kind);
        // Id 21 is the one the logged error must carry.
        params.log = LogPtr(pipe, 21);
        setGroups({{CubeMesh(kA), CubeMesh({0, 0, 0, 2, 2, 4}), CubeMesh(kA)},
                   {CubeMesh(kB)},
                   {CubeMesh({1.5, -1, -1, 2.5, 2, 2})}});
        params.operation = BooleanOperation::e_subtract;
        params.output.clear();
        params.output.push_back(earlier);
        // Every row must give e_library_failure whether the throw happens at a tool or at a
        // target, and whatever was thrown.
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_library_failure);
        // Every target asks before it is touched, so none reaches the output; what the list
        // held before the call stays.
        ASSERT_EQ(params.output.size(), 1u);
        EXPECT_NEAR(MeshVolume(params.output[0]), 1.0, 1e-12);
        const auto messages = pipe->messages();
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].first, 21u);
            EXPECT_EQ(messages[0].second.message, String(c.message));
            EXPECT_EQ(messages[0].second.level, LogLevel::Error);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(SolidMergeManifoldTest, ExceptionsWhileFilletingReachTheCaller) {
    // The fillet path runs without the guard of the boolean operations.
    params.log = LogPtr(std::make_shared<ThrowingPipe>(0, ThrowingPipe::Kind::Standard), 21);
    setGroups({{CubeMesh(kA)}});
    params.operation = BooleanOperation::e_fillet;
    // On the fillet path the sink's runtime_error leaves runBoolean unchanged, and nothing is
    // appended.
    EXPECT_THROW(engine.runBoolean(params), std::runtime_error);
    EXPECT_TRUE(params.output.empty());
}

TEST_F(SolidMergeManifoldTest, TouchingAndCoincidentOperands) {
    // Shared faces and coincident solids are exact cases for the corefinement; two cubes that
    // meet only along an edge would give a non-manifold union, which is refused, not returned.
    const struct {
        const char* name;
        Box tool;
        u32 operation;
        // A shared face or an identical solid must give an exact result. For example, a subtract
        // or intersect that leaves zero volume must give an empty mesh rather than slivers.
        double volume;  // negative: passed through with the failed-operation warning
    } cases[] = {
        {"union across a shared face", {2, 0, 0, 4, 2, 2}, BooleanOperation::e_union, 16.0},
        {"subtract a face neighbour", {2, 0, 0, 4, 2, 2}, BooleanOperation::e_subtract, 8.0},
        {"intersect a face neighbour", {2, 0, 0, 4, 2, 2}, BooleanOperation::e_intersect, 0.0},
        {"subtract itself", kA, BooleanOperation::e_subtract, 0.0},
        {"intersect itself", kA, BooleanOperation::e_intersect, 8.0},
        {"union itself", kA, BooleanOperation::e_union, 8.0},
        {"union along an edge", {2, 2, 0, 4, 4, 2}, BooleanOperation::e_union, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        collector->clear();
        params.output.clear();
        setGroups({{CubeMesh(kA)}, {CubeMesh(c.tool)}});
        params.operation = c.operation;
        EXPECT_EQ(engine.runBoolean(params), BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 1u);
        const MeshDefinition& out = params.output[0];
        // Meeting only along an edge makes the union non-manifold. The target is then passed
        // through with the failed-operation warning instead.
        if (c.volume < 0.0) {
            EXPECT_TRUE(out.passed_through);
            EXPECT_EQ(warnings(), std::vector<String>{"Manifold operation failed on target mesh 0: "
                                                      "InvalidConstruction"});
            continue;
        }
        EXPECT_FALSE(out.passed_through);
        EXPECT_TRUE(warnings().empty());
        EXPECT_NEAR(MeshVolume(out), c.volume, 1e-9);
        // Zero volume must mean no triangles at all, and any other result must be closed.
        EXPECT_TRUE(c.volume == 0.0 ? out.triangles.empty() : MeshIsClosed(out));
    }
}
