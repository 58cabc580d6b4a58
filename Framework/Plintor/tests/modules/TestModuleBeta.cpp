// A module whose registration export lives in the Kavro namespace.
#include "Plintor/ModuleManager.h"
#include "TestModuleHooks.h"

namespace {
void SetupFactories() {
    RecordCall("Beta", "SetupFactoriesForKavro");
}
// Logs whether Alpha is still loaded when the exit hook runs.
void Exit() {
    RecordCall("Beta", PeersLoaded("TestModuleBeta") ? "OnKavroExit:peers" : "OnKavroExit:alone");
}
}  // namespace

namespace Kavro {
// Unlike Alpha's export, this one is not extern "C", so its symbol carries C++ mangling with the
// Kavro namespace.
__attribute__((visibility("default"))) void AddTestModuleBetaFunctionsToModuleManager() {
    Module module("TestModuleBeta");
    module.version = "0.1.0";
    module.hook_functions.insert(String("SetupFactoriesForKavro"),
                                 ToModuleFunction(&SetupFactories));
    module.hook_functions.insert(String("OnKavroExit"), ToModuleFunction(&Exit));
    ModuleManager::AddModule(module);
}
}  // namespace Kavro
