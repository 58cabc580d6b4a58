/*
 * Registers the ScadLink module with ModuleManager. Its metadata is filled in directly, its three
 * hooks are registered by name, and the UI hook turns on SCADModelLogic when a model manager is
 * given.
 */
#include "ScadLink/ScadLinkModule.h"

#include "Plintor/ModuleManager.h"
#include "ScadLink/SCADModelLogic.h"

namespace Kavro {

void AddScadLinkFunctionsToModuleManager() {
    Module module(StringView("ScadLink"));
    // The same initializer runs now and is also kept below as the "InitializeForKavro" hook.
    ScadLinkInitializeForKavro(module);
    module.hook_functions.insert(String("InitializeForKavro"),
                                 ToModuleFunction(&ScadLinkInitializeForKavro));
    module.hook_functions.insert(String("DefineModuleResourcesForKavro"),
                                 ToModuleFunction(&ScadLinkDefineModuleResourcesForKavro));
    module.hook_functions.insert(String("SetupUIForKavro"),
                                 ToModuleFunction(&ScadLinkSetupUIForKavro));
    ModuleManager::AddModule(module);
}

}  // namespace Kavro

using namespace Kavro;

void ScadLinkInitializeForKavro(Module& module) {
    module.version = "1.0.0";
    module.display_name = TranslatedString(Translator::DefaultID("Scad Link"), "Scad Link");
    module.description = TranslatedString(
        Translator::DefaultFastID("scad_link_ui_description"),
        "Provides Qt dialogs for editing OpenSCAD model properties and source code.");
    module.icon = "Imports/scad";
    module.module_class = 1;
}

// Leaves the dependency buffer untouched, so ScadLink adds no dependencies.
void ScadLinkDefineModuleResourcesForKavro(Buffer<ModuleDependency>&) {}

void ScadLinkSetupUIForKavro(QTModelManager* manager, QTWindowManager*) {
    // Without a model manager, nothing is enabled.
    if (manager) {
        SCADModelLogic::SetEnabled(true, manager);
    }
}
