#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Module.h"

namespace Kavro {
class QTModelManager;
class QTWindowManager;
}  // namespace Kavro

// Module entry points; the framework reaches the hooks through the module record.
extern "C" {
BEADLINEINTERFACE_EXPORT void AddBeadlineInterfaceFunctionsToModuleManager();
BEADLINEINTERFACE_EXPORT void BeadlineInterfaceInitializeForKavro(Kavro::Module& module);
// Declares the slicer's setting definitions.
BEADLINEINTERFACE_EXPORT void BeadlineInterfaceDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies);
BEADLINEINTERFACE_EXPORT void BeadlineInterfaceRegisterUserSettingsForKavro();
// The print dialog for print previews (with a model manager), the default print settings
// provider (always), and with windows and a model manager the "3D Print" ribbon button, the
// scene tree's "Print" button and the context menu's "Print".
BEADLINEINTERFACE_EXPORT void BeadlineInterfaceSetupUIForKavro(Kavro::QTModelManager* models,
                                                               Kavro::QTWindowManager* windows);
// Installs an empty provider: the printing core outlives this module's code.
BEADLINEINTERFACE_EXPORT void BeadlineInterfaceOnKavroExit();
}
