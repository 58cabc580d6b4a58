/*
 * Tests the static boolean-engine registry and dispatcher of SolidMerge, using a fake engine that
 * counts its runs and copies one input mesh to the output. The registry test expects the registry
 * to be empty at the start and engines to leave it when they are destroyed. So each test registers
 * engines on the stack, and they go out of scope before the next test runs. ExecuteBoolean is
 * checked for its result codes, its choice by priority and its fallback when a named engine is
 * missing. The last two tests cover BooleanDescription JSON round trips and MeshDefinition checks.
 */
#include "Scenia/SolidMerge.h"

#include <gtest/gtest.h>

#include "Plintor/JSONNode.h"

namespace Kavro {
namespace {

// Engine whose priority and willingness to run are set per instance; each run appends groups[0][0]
// to the output, so every successful run adds exactly one mesh, and `runs` shows which engine was
// chosen.
class FakeEngine : public SolidMerge {
public:
    FakeEngine(StringView id, u32 priority, bool can_run = true)
        : SolidMerge(TR("Fake"), id), m_priority(priority), m_can_run(can_run) {}
    BooleanResult runBoolean(SolidMergeParameters& parameters) override {
        ++runs;
        parameters.output.push_back(parameters.groups[0][0]);
        return BooleanResult::e_success;
    }
    bool canRunBoolean(const SolidMergeParameters&) override { return m_can_run; }
    u32 priority() const override { return m_priority; }
    u32 capabilities() const override { return 0; }
    Buffer<BooleanDescription> defaultBooleanArguments() override {
        return {BooleanDescription(displayName(), identifier())};
    }
    u32 runs = 0;

private:
    u32 m_priority;
    bool m_can_run;
};

MeshDefinition Triangle() {
    MeshDefinition mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.triangles = {{0, 1, 2}};
    return mesh;
}

// Builds the argument object that names one engine: key "0" holds a description of that engine
// with an empty display name, written with toJSONNode(true).
JSONNode ArgumentsFor(StringView engine) {
    JSONNode arguments;
    arguments.makeObject();
    arguments.set("0", BooleanDescription(TranslatedString(), engine).toJSONNode(true));
    return arguments;
}

TEST(SolidMergeTest, RegistryKeepsInsertionOrderAndUnregistersOnDestruction) {
    ASSERT_TRUE(SolidMerge::AvailableBoolean().empty());
    {
        FakeEngine zeta("zeta", 1);
        FakeEngine alpha("alpha", 2);
        EXPECT_TRUE(SolidMerge::AddAvailableBooleanEngine(&zeta));
        EXPECT_TRUE(SolidMerge::AddAvailableBooleanEngine(&alpha));
        EXPECT_FALSE(SolidMerge::AddAvailableBooleanEngine(&alpha));
        const Buffer<BooleanEngineEntry> engines = SolidMerge::AvailableBoolean();
        ASSERT_EQ(engines.size(), 2u);
        EXPECT_EQ(engines[0].first, String("zeta"));
        EXPECT_EQ(engines[1].second, &alpha);
    }
    EXPECT_TRUE(SolidMerge::AvailableBoolean().empty());
}

TEST(SolidMergeTest, ExecuteBooleanResultCodes) {
    SolidMergeParameters parameters;
    parameters.operation = BooleanOperation::e_intersect;
    EXPECT_EQ(SolidMerge::ExecuteBoolean(JSONNode(), parameters, nullptr),
              BooleanResult::e_no_input);
    EXPECT_EQ(parameters.result, BooleanResult::e_no_input);

    // Two groups with one triangle in the first pass the no-input check, so the next failure comes
    // only from having no engine registered.
    parameters.groups.resize(2);
    parameters.groups[0].push_back(Triangle());
    EXPECT_EQ(SolidMerge::ExecuteBoolean(JSONNode(), parameters, nullptr),
              BooleanResult::e_unsupported)
        << "no engine registered";

    // Priorities 500, 10 and 200: the refusing engine ranks highest, but canRunBoolean returns
    // false, so an unnamed call must pick high (200) and not low.
    FakeEngine refusing("refusing", 500, false);
    FakeEngine low("low", 10);
    FakeEngine high("high", 200);
    SolidMerge::AddAvailableBooleanEngine(&refusing);
    SolidMerge::AddAvailableBooleanEngine(&low);
    SolidMerge::AddAvailableBooleanEngine(&high);

    EXPECT_EQ(SolidMerge::ExecuteBoolean(JSONNode(), parameters, nullptr),
              BooleanResult::e_success);
    EXPECT_EQ(high.runs, 1u) << "highest priority that can run";
    EXPECT_EQ(SolidMerge::ExecuteBoolean(ArgumentsFor("low"), parameters, nullptr),
              BooleanResult::e_success);
    EXPECT_EQ(low.runs, 1u) << "the named engine";
    EXPECT_EQ(SolidMerge::ExecuteBoolean(ArgumentsFor("refusing"), parameters, nullptr),
              BooleanResult::e_success);
    EXPECT_EQ(high.runs, 2u) << "a named engine that cannot run gives way";
    EXPECT_EQ(SolidMerge::ExecuteBoolean(ArgumentsFor("gone"), parameters, nullptr),
              BooleanResult::e_success);
    EXPECT_EQ(high.runs, 3u) << "an unknown name falls back";
    // Four successful runs each pushed one mesh: three by high and one by low.
    EXPECT_EQ(parameters.output.size(), 4u);
}

// The full form keeps the display name, while toJSONNode(false) must leave the "name" node out.
TEST(SolidMergeTest, DescriptionJsonRoundTrip) {
    const BooleanDescription description(TR("Manifold"), "manifold");
    const BooleanDescription back = BooleanDescription::FromJSONNode(description.toJSONNode());
    EXPECT_EQ(back.engineIdentifier(), String("manifold"));
    EXPECT_EQ(back.name().text(), String("Manifold"));
    EXPECT_FALSE(BooleanDescription(TranslatedString(), "x").toJSONNode(false).hasNode("name"));
}

TEST(SolidMergeTest, MeshUsability) {
    MeshDefinition mesh = Triangle();
    EXPECT_TRUE(mesh.isUsable());
    EXPECT_TRUE(mesh.isValid());
    // Index 3 points past the three vertices, which makes isValid fail; a default mesh with no
    // vertices is not usable at all.
    mesh.triangles.push_back({0, 1, 3});
    EXPECT_FALSE(mesh.isValid());
    EXPECT_FALSE(MeshDefinition().isUsable());
}

}  // namespace
}  // namespace Kavro
