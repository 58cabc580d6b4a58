/*
 * Registers the Beadline module with the module manager and supplies its four hooks.
 * AddBeadlineFunctionsToModuleManager registers the print user options, fills the module's
 * metadata by calling the initialize hook directly, binds each hook function under its name and
 * adds the module. The factory hook enables the default G-code factory once per load and remembers
 * it in an atomic pointer. The exit hook resets that pointer and empties the slicer backend
 * registry.
 */
#include "Beadline/BeadlineModule.h"

#include <atomic>

#include "Beadline/GCodeFactory.h"
#include "Beadline/PrintSettings.h"
#include "Beadline/SlicerBackendFactory.h"
#include "Plintor/ModuleManager.h"

namespace {

// The factory the SetupFactories hook enabled; null at load and after exit.
std::atomic<Kavro::GCodeFactory*> g_enabled_factory{nullptr};

constexpr const char* kDescription =
    "Backend-agnostic 3D printing primitives: printer/print profiles, preset catalog, "
    "print-preview and toolpath model types, and the SlicerBackend interface consumed by "
    "CuraEngine / Pellune adapter modules.";

}  // namespace

extern "C" {

void BeadlineInitializeForKavro(Kavro::Module& module) {
    using namespace Kavro;
    module.version = "1.0.0";
    module.display_name = TR("Beadline");
    module.description =
        TranslatedString(Translator::DefaultFastID("beadline_module_description"), kDescription);
    module.icon = "3d_printer";
    module.is_optional = false;
    module.is_listed = true;
    module.module_class = 1;
}

void BeadlineSetupFactoriesForKavro() {
    using namespace Kavro;
    // The atomic pointer is the once-guard: while it is set, repeated calls return early. The exit
    // hook resets it, so a call after exit enables the factory again.
    if (g_enabled_factory.load()) {
        return;
    }
    GCodeFactory* factory = GCodeFactory::DefaultFactory();
    g_enabled_factory.store(factory);
    IOFactory::EnableFactory(factory, StringView(), StringView());
}

void BeadlineDefineModuleResourcesForKavro(Kavro::Buffer<Kavro::ModuleDependency>&) {}

void BeadlineOnKavroExit() {
    g_enabled_factory.store(nullptr);
    // The registry destroys every backend here, so backend pointers obtained earlier must not be
    // used after this hook has run.
    Kavro::SlicerBackendFactory::clear();
}

void AddBeadlineFunctionsToModuleManager() {
    using namespace Kavro;
    PrintSettings::RegisterUserOptions();
    Module module(StringView("Beadline"));
    BeadlineInitializeForKavro(module);
    module.hook_functions.insert(String("SetupFactoriesForKavro"),
                                 ToModuleFunction(&BeadlineSetupFactoriesForKavro));
    module.hook_functions.insert(String("InitializeForKavro"),
                                 ToModuleFunction(&BeadlineInitializeForKavro));
    module.hook_functions.insert(String("DefineModuleResourcesForKavro"),
                                 ToModuleFunction(&BeadlineDefineModuleResourcesForKavro));
    module.hook_functions.insert(String("OnKavroExit"), ToModuleFunction(&BeadlineOnKavroExit));
    ModuleManager::AddModule(module);
}

}  // extern "C"
