/*
 * Checks how the SolidMerge module plugs into the host. It covers the record that
 * AddSolidMergeFunctionsToModuleManager puts in the ModuleManager singleton, the dependency its
 * resource hook appends, and the "manifold" boolean engine, which lives from the setup-factories
 * hook to the exit hook. The engine tests share the static registry behind
 * SolidMerge::FindBooleanEngine, so each test that runs setup also runs the exit hook before it
 * returns. The last test runs in a child process and ends it with std::exit while the engine is
 * still registered.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "MeshFixtures.h"
#include "Plintor/JSONNode.h"
#include "Plintor/ModuleManager.h"
#include "SolidMerge/SolidMergeManifold.h"
#include "SolidMerge/SolidMergeModule.h"

using namespace Kavro;

TEST(SolidMergeModuleTest, RegistrationRecord) {
    AddSolidMergeFunctionsToModuleManager();
    const std::vector<Module> modules = ModuleManager::Instance().modules();
    const Module* record = nullptr;
    // If the name appears twice the loop keeps the last match; the pointer stays valid because
    // modules is a local copy kept to the end of the test.
    for (const Module& m : modules) {
        if (m.name == String("SolidMerge")) {
            record = &m;
        }
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->version, String("1.0.0"));
    EXPECT_EQ(record->display_name.text(), String("Solid Merge"));
    EXPECT_EQ(record->display_name.id(), Translator::DefaultID("Solid Merge"));
    EXPECT_EQ(record->description.id(),
              Translator::DefaultFastID("solid_merge_module_description"));
    EXPECT_TRUE(record->description.text().toStdString().starts_with(
        "3D mesh boolean operations (union, subtract, intersect, symmetric difference)"));
    EXPECT_NE(record->description.text().toStdString().find("\nCGAL"), std::string::npos);
    EXPECT_NE(record->description.text().toStdString().find("GPL"), std::string::npos);
    EXPECT_EQ(record->icon, String("solid_merge.png"));
    EXPECT_EQ(record->library_web_page, String("https://www.cgal.org"));
    EXPECT_TRUE(record->is_optional);
    EXPECT_TRUE(record->is_listed);
    EXPECT_EQ(record->module_class, 1u);
    // Four hooks are expected, and the next checks tie each slot to its own function, so a swapped
    // slot fails even when the count is right.
    EXPECT_EQ(record->hook_functions.size(), 4u);
    EXPECT_EQ(record->hook(ModuleHook::SetupFactories),
              ToModuleFunction(&SolidMergeSetupFactoriesForKavro));
    EXPECT_EQ(record->hook(ModuleHook::Initialize),
              ToModuleFunction(&SolidMergeInitializeForKavro));
    EXPECT_EQ(record->hook(ModuleHook::DefineModuleResources),
              ToModuleFunction(&SolidMergeDefineModuleResourcesForKavro));
    EXPECT_EQ(record->hook(ModuleHook::OnExit), ToModuleFunction(&SolidMergeOnKavroExit));
}

TEST(SolidMergeModuleTest, ResourceDependencyIsAppended) {
    Buffer<ModuleDependency> dependencies;
    dependencies.emplace_back(DependencyType::e_file, "earlier", OSType::all, ConfigType::all,
                              PlatformType::all);
    // The hook must append: the earlier entry stays first and unchanged, and the Manifold resource
    // goes after it.
    SolidMergeDefineModuleResourcesForKavro(dependencies);
    ASSERT_EQ(dependencies.size(), 2u);
    EXPECT_EQ(dependencies[0].name, String("earlier"));
    EXPECT_EQ(dependencies[1].kind, DependencyType::e_resource);
    EXPECT_EQ(dependencies[1].name, String("Manifold"));
    EXPECT_EQ(dependencies[1].os, String("all"));
}

TEST(SolidMergeModuleTest, EngineLivesFromSetupToExit) {
    // Holds only if no earlier test in this binary left an engine registered, which is why the
    // next test ends with the exit hook.
    EXPECT_EQ(SolidMerge::FindBooleanEngine("manifold"), nullptr);
    SolidMergeSetupFactoriesForKavro();
    SolidMerge* engine = SolidMerge::FindBooleanEngine("manifold");
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(dynamic_cast<SolidMergeManifold*>(engine), nullptr);
    SolidMergeSetupFactoriesForKavro();  // a second call changes nothing
    // Same pointer and still one engine listed, so a repeated setup neither replaces nor adds an
    // engine.
    EXPECT_EQ(SolidMerge::FindBooleanEngine("manifold"), engine);
    EXPECT_EQ(SolidMerge::AvailableBoolean().size(), 1u);
    SolidMergeOnKavroExit();
    EXPECT_EQ(SolidMerge::FindBooleanEngine("manifold"), nullptr);
    SolidMergeOnKavroExit();  // nothing left to delete
}

TEST(SolidMergeModuleTest, RegisteredEngineRunsThroughTheRegistry) {
    SolidMergeSetupFactoriesForKavro();
    SolidMerge* engine = SolidMerge::FindBooleanEngine("manifold");
    ASSERT_NE(engine, nullptr);
    SolidMergeParameters params;
    // Cube A spans 0..2 and cube B 1..3 on each axis; they overlap in the unit cube 1..2, so A
    // minus B has volume 8 - 1 = 7.
    params.groups.emplace_back().push_back(Kavro::Test::CubeMesh({0, 0, 0, 2, 2, 2}));
    params.groups.emplace_back().push_back(Kavro::Test::CubeMesh({1, 1, 1, 3, 3, 3}));
    params.operation = BooleanOperation::e_subtract;
    // Named by its own default arguments, and chosen by priority without them.
    JSONNode named;
    // The "0" entry carries the engine's first default argument; this presumes
    // defaultBooleanArguments is not empty.
    named["0"] = engine->defaultBooleanArguments()[0].toJSONNode();
    // Two passes, first with the named arguments and then with an empty JSONNode (nullptr selects
    // it); both must give one mesh of volume 7.
    for (const JSONNode* arguments :
         {static_cast<const JSONNode*>(&named), static_cast<const JSONNode*>(nullptr)}) {
        // Cleared each pass so the size check sees only this pass's output.
        params.output.clear();
        const JSONNode none;
        EXPECT_EQ(SolidMerge::ExecuteBoolean(arguments ? *arguments : none, params, nullptr),
                  BooleanResult::e_success);
        EXPECT_EQ(params.result, BooleanResult::e_success);
        ASSERT_EQ(params.output.size(), 1u);
        EXPECT_NEAR(Kavro::Test::MeshVolume(params.output[0]), 7.0, 1e-6);
    }
    SolidMergeOnKavroExit();
}

// Runs in a child process: std::exit skips the exit hook but still runs static destructors, and
// the empty pattern accepts any stderr, so only exit code 0 is checked.
TEST(SolidMergeModuleDeathTest, ExitWithoutTheExitHookIsClean) {
    // The engine still held at process exit leaves the registry before the registry goes.
    EXPECT_EXIT(
        {
            SolidMergeSetupFactoriesForKavro();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
