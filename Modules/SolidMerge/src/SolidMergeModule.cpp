#include "SolidMerge/SolidMergeModule.h"

#include <memory>

#include "Plintor/ModuleManager.h"
#include "SolidMerge/SolidMergeManifold.h"

namespace {

// The module's one engine: created by the factories hook, deleted by the exit hook. The holder
// is made after the engine registry, so at exit without the exit hook it is destroyed (and the
// engine leaves the registry) while the registry still exists.
std::unique_ptr<Kavro::SolidMergeManifold>& Engine() {
    static std::unique_ptr<Kavro::SolidMergeManifold> engine = [] {
        Kavro::SolidMerge::AvailableBoolean();
        return std::unique_ptr<Kavro::SolidMergeManifold>();
    }();
    return engine;
}

constexpr const char* kDescription =
    "3D mesh boolean operations (union, subtract, intersect, symmetric difference) backed by the "
    "CGAL Polygon Mesh Processing library.\n"
    "CGAL by the CGAL Project and its contributors, licensed under GPL-3.0-or-later.";

}  // namespace

extern "C" {

void SolidMergeSetupFactoriesForKavro() {
    std::unique_ptr<Kavro::SolidMergeManifold>& engine = Engine();
    if (engine) {
        return;
    }
    engine = std::make_unique<Kavro::SolidMergeManifold>();
    Kavro::SolidMerge::AddAvailableBooleanEngine(engine.get());
}

void SolidMergeInitializeForKavro(Kavro::Module& module) {
    using namespace Kavro;
    module.version = "1.0.0";
    module.display_name = TranslatedString(Translator::DefaultID("Solid Merge"), "Solid Merge");
    module.description =
        TranslatedString(Translator::DefaultFastID("solid_merge_module_description"), kDescription);
    module.icon = "solid_merge.png";
    module.library_web_page = "https://www.cgal.org";
    module.is_optional = true;
    module.is_listed = true;
    module.module_class = 1;
}

void SolidMergeDefineModuleResourcesForKavro(Kavro::Buffer<Kavro::ModuleDependency>& dependencies) {
    using namespace Kavro;
    dependencies.emplace_back(DependencyType::e_resource, "Manifold", OSType::all, ConfigType::all,
                              PlatformType::all);
}

void SolidMergeOnKavroExit() {
    // The engine's destructor takes it out of the registry.
    Engine().reset();
}

void AddSolidMergeFunctionsToModuleManager() {
    using namespace Kavro;
    Module module(StringView("SolidMerge"));
    SolidMergeInitializeForKavro(module);
    module.hook_functions.insert(String("SetupFactoriesForKavro"),
                                 ToModuleFunction(&SolidMergeSetupFactoriesForKavro));
    module.hook_functions.insert(String("InitializeForKavro"),
                                 ToModuleFunction(&SolidMergeInitializeForKavro));
    module.hook_functions.insert(String("DefineModuleResourcesForKavro"),
                                 ToModuleFunction(&SolidMergeDefineModuleResourcesForKavro));
    module.hook_functions.insert(String("OnKavroExit"), ToModuleFunction(&SolidMergeOnKavroExit));
    ModuleManager::AddModule(module);
}

}  // extern "C"
