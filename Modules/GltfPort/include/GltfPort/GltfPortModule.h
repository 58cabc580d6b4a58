#pragma once

#include "GltfPort/GltfPortExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Module.h"

// Module entry points; the framework reaches the hooks through the module record.
extern "C" {
GLTFPORT_EXPORT void AddGltfPortFunctionsToModuleManager();
GLTFPORT_EXPORT void GltfPortSetupFactoriesForKavro();
GLTFPORT_EXPORT void GltfPortInitializeForKavro(Kavro::Module& module);
GLTFPORT_EXPORT void GltfPortDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies);
}
