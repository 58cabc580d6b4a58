// The module's registration: the CuraEngine backend joins the slicer backend registry.
#include "Beadline/SlicerBackendFactory.h"
#include "CuraEngineAdapter/CuraEngineAdapterExport.h"
#include "CuraEngineAdapter/CuraEngineBackend.h"
#include "Plintor/ModuleManager.h"

namespace {

// Default text of the module description; the Initialize hook pairs it with a translation id in a
// TranslatedString.
constexpr const char* kDescription =
    "Slices prints with CuraEngine, run as a separate program (not linked).\n"
    "CuraEngine © Ultimaker B.V., licensed under AGPL-3.0-or-later. Its setting definitions "
    "(fdmprinter.def.json, fdmextruder.def.json) come from Cura, licensed under "
    "LGPL-3.0-or-later.";

}  // namespace

extern "C" {

// Fills the module record's display and listing fields; it runs once directly from
// AddCuraEngineAdapterFunctionsToModuleManager and is also stored as the Initialize hook, and each
// run assigns the same values, so repeating it changes nothing.
CURAENGINEADAPTER_EXPORT void CuraEngineAdapterInitializeForKavro(Kavro::Module& module) {
    using namespace Kavro;
    module.version = "1.0.0";
    module.display_name = TR("CuraEngine");
    module.description = TranslatedString(
        Translator::DefaultFastID("curaengine_adapter_module_description"), kDescription);
    module.icon = "3d_printer";
    module.library_web_page = "https://github.com/Ultimaker/CuraEngine";
    module.is_optional = true;
    module.is_listed = true;
    module.module_class = 1;
}

// Declares a single resource, the printer setting definitions, needed on every OS, configuration
// and platform.
CURAENGINEADAPTER_EXPORT void CuraEngineAdapterDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies) {
    using namespace Kavro;
    dependencies.emplace_back(DependencyType::e_resource, "CuraEngine/fdmprinter.def.json",
                              OSType::all, ConfigType::all, PlatformType::all);
}

CURAENGINEADAPTER_EXPORT void CuraEngineAdapterRegisterUserSettingsForKavro() {
    // The same registration is made again in the SetupFactories hook, so user settings are
    // registered whichever of the two hooks runs.
    Kavro::CuraEngineOptions::Register();
}

// Registered also when the program is missing: slicing then names what to install.
CURAENGINEADAPTER_EXPORT void CuraEngineAdapterSetupFactoriesForKavro() {
    Kavro::CuraEngineOptions::Register();
    // The backend goes to the registry as a raw heap object that this module never frees.
    Kavro::SlicerBackendFactory::registerBackend(new Kavro::CuraEngineBackend);
}

// The printing core's exit hook destroys the registered backends.
CURAENGINEADAPTER_EXPORT void CuraEngineAdapterOnKavroExit() {}

CURAENGINEADAPTER_EXPORT void AddCuraEngineAdapterFunctionsToModuleManager() {
    using namespace Kavro;
    Module module(StringView("CuraEngineAdapter"));
    // Filled before the hooks are attached so the record already carries its version, name and
    // description when AddModule receives it.
    CuraEngineAdapterInitializeForKavro(module);
    // Each hook is keyed by the string form of its ModuleHook name, so the manager finds these
    // functions by hook name.
    module.hook_functions.insert(String(ModuleHook::Initialize),
                                 ToModuleFunction(&CuraEngineAdapterInitializeForKavro));
    module.hook_functions.insert(String(ModuleHook::DefineModuleResources),
                                 ToModuleFunction(&CuraEngineAdapterDefineModuleResourcesForKavro));
    module.hook_functions.insert(String(ModuleHook::RegisterUserSettings),
                                 ToModuleFunction(&CuraEngineAdapterRegisterUserSettingsForKavro));
    module.hook_functions.insert(String(ModuleHook::SetupFactories),
                                 ToModuleFunction(&CuraEngineAdapterSetupFactoriesForKavro));
    module.hook_functions.insert(String(ModuleHook::OnExit),
                                 ToModuleFunction(&CuraEngineAdapterOnKavroExit));
    ModuleManager::AddModule(module);
}

}  // extern "C"
