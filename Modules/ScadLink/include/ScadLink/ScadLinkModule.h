/*
 * Exports ScadLink's entry points: a function that adds it to the module manager, and C-linkage
 * hooks that take the module, a dependency buffer, or the model and window managers.
 */
#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Module.h"
#include "ScadLink/ScadLinkExport.h"

namespace Kavro {

class QTModelManager;
class QTWindowManager;

// Registers the SCAD module with the module manager.
SCADLINK_EXPORT void AddScadLinkFunctionsToModuleManager();

}  // namespace Kavro

extern "C" {
SCADLINK_EXPORT void ScadLinkInitializeForKavro(Kavro::Module& module);
SCADLINK_EXPORT void ScadLinkDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies);
SCADLINK_EXPORT void ScadLinkSetupUIForKavro(Kavro::QTModelManager* manager,
                                             Kavro::QTWindowManager* windows);
}
