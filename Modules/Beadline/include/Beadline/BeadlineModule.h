#pragma once

#include "Beadline/BeadlineExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Module.h"

// Module entry points; the framework reaches the hooks through the module record.
extern "C" {
// Registers the user options of the printing core, then the module record.
BEADLINE_EXPORT void AddBeadlineFunctionsToModuleManager();
BEADLINE_EXPORT void BeadlineInitializeForKavro(Kavro::Module& module);
// Enables the G-code factory once (again after OnKavroExit).
BEADLINE_EXPORT void BeadlineSetupFactoriesForKavro();
BEADLINE_EXPORT void BeadlineDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies);
// Forgets the G-code factory and destroys every registered slicer backend.
BEADLINE_EXPORT void BeadlineOnKavroExit();
}
