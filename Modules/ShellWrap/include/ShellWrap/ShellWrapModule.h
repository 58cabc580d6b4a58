#pragma once

#include "Plintor/Module.h"
#include "ShellWrap/ShellWrapExport.h"

namespace Kavro {

// Registers the module record (description only, no hooks) with the module manager.
SHELLWRAP_EXPORT void AddShellWrapFunctionsToModuleManager();

}  // namespace Kavro

// Fills the descriptive fields of the module record.
extern "C" SHELLWRAP_EXPORT void ShellWrapInitializeForKavro(Kavro::Module& module);
