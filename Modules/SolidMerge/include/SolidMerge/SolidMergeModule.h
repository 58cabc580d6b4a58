#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Module.h"
#include "SolidMerge/SolidMergeExport.h"

// Module entry points; the framework reaches the hooks through the module record.
extern "C" {
SOLIDMERGE_EXPORT void AddSolidMergeFunctionsToModuleManager();
SOLIDMERGE_EXPORT void SolidMergeSetupFactoriesForKavro();
SOLIDMERGE_EXPORT void SolidMergeInitializeForKavro(Kavro::Module& module);
SOLIDMERGE_EXPORT void SolidMergeDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies);
SOLIDMERGE_EXPORT void SolidMergeOnKavroExit();
}
