// A module with the plain registration export and every kind of hook.
#include "Plintor/ModuleManager.h"
#include "TestModuleHooks.h"

using namespace Kavro;

namespace {
// Called directly during registration and also stored as the InitializeForKavro hook, so the log
// can show it once for each call.
void Initialize(Module& module) {
    module.version = "1.2.3";
    module.is_listed = true;
    RecordCall("Alpha", "InitializeForKavro");
}
void DefineResources(Buffer<ModuleDependency>& list) {
    list.emplace_back(DependencyType::e_resource, "alpha-resource", OSType::all, ConfigType::all,
                      PlatformType::all);
    RecordCall("Alpha", "DefineModuleResourcesForKavro");
}
void SetupFactories() {
    RecordCall("Alpha", "SetupFactoriesForKavro");
}
// Logs whether both pointers are null, so a test can tell a run without UI objects from a run with
// them.
void SetupUI(QTModelManager* models, QTWindowManager* windows) {
    RecordCall("Alpha", models == nullptr && windows == nullptr ? "SetupUIForKavro(null)"
                                                                : "SetupUIForKavro(set)");
}
void Exit() {
    // Logs whether Beta is still loaded when the exit hook runs.
    RecordCall("Alpha", PeersLoaded("TestModuleAlpha") ? "OnKavroExit:peers" : "OnKavroExit:alone");
}
void Second() {
    RecordCall("Alpha", "second");
}
}  // namespace

// extern "C" with default visibility leaves this export unmangled and visible outside the shared
// object.
extern "C" __attribute__((visibility("default"))) void
AddTestModuleAlphaFunctionsToModuleManager() {
    Module module("TestModuleAlpha");
    Initialize(module);
    module.hook_functions.insert(String("SetupFactoriesForKavro"),
                                 ToModuleFunction(&SetupFactories));
    // A second function under the same hook name, whose "second" record shows in the log whether
    // it ran.
    module.hook_functions.insert(String("SetupFactoriesForKavro"), ToModuleFunction(&Second));
    module.hook_functions.insert(String("InitializeForKavro"), ToModuleFunction(&Initialize));
    module.hook_functions.insert(String("DefineModuleResourcesForKavro"),
                                 ToModuleFunction(&DefineResources));
    module.hook_functions.insert(String("SetupUIForKavro"), ToModuleFunction(&SetupUI));
    module.hook_functions.insert(String("OnKavroExit"), ToModuleFunction(&Exit));
    ModuleManager::AddModule(module);
}
