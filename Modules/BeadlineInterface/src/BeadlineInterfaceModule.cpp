/*
 * Hooks the printing UI into the framework's module system.
 * AddBeadlineInterfaceFunctionsToModuleManager fills the module's metadata, registers the five
 * entry points under their hook names and hands the module to ModuleManager. The setup hook
 * enables print preview and routes the profile catalog's messages to the scene's printer log. It
 * also installs the default settings provider and, when both managers exist, adds the ribbon
 * button, the scene tree button and the context menu callback. The exit hook clears the provider
 * and the log that setup installed.
 */
#include "BeadlineInterfaceModule.h"

#include "Beadline/BeadlinePreview.h"
#include "Beadline/PrintProfileCatalog.h"
#include "DefaultPrintSettings.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Plintor/ModuleManager.h"
#include "PrintContextMenuCallback.h"
#include "PrintPreviewLogic.h"
#include "PrintRibbonGroup.h"

namespace {

// English fallback text for the translated description id.
constexpr const char* kDescription =
    "Backend-agnostic UI for 3D printing. Adds a 3D Print button to the ribbon that opens a "
    "configurable slicing dialog, plus the printer selection gallery. Works with any registered "
    "SlicerBackend (CuraEngine today, OrcaSlicer planned).";

}  // namespace

extern "C" {

void BeadlineInterfaceInitializeForKavro(Kavro::Module& module) {
    using namespace Kavro;
    module.version = "1.0.0";
    module.display_name = TR("Beadline Interface");
    module.description = TranslatedString(
        Translator::DefaultFastID("beadline_interface_module_description"), kDescription);
    module.icon = "3d_printer";
    module.is_optional = true;
    module.is_listed = true;
    module.module_class = 1;
}

void BeadlineInterfaceDefineModuleResourcesForKavro(
    Kavro::Buffer<Kavro::ModuleDependency>& dependencies) {
    using namespace Kavro;
    // Declares the printer definition resource for every OS, configuration and platform.
    dependencies.emplace_back(DependencyType::e_resource, "CuraEngine/fdmprinter.def.json",
                              OSType::all, ConfigType::all, PlatformType::all);
}

// Registered with no body, so the hook name exists.
void BeadlineInterfaceRegisterUserSettingsForKavro() {}

void BeadlineInterfaceSetupUIForKavro(Kavro::QTModelManager* models,
                                      Kavro::QTWindowManager* windows) {
    using namespace Kavro;
    if (models) {
        PrintPreviewLogic::SetEnabled(true, models);
        // The catalog's messages (profile files it cannot read or save) go where the scene's
        // printing messages are shown.
        PrintProfileCatalog::SetLog(models->lookup().getLog("Printer"));
    }
    // Set even when there is no model manager, since this call uses neither manager.
    BeadlinePreview::SetDefaultSettingsProvider(&DefaultPrintSettings);
    // Without a model manager the buttons would have no scene to print and the context menu
    // no registry.
    if (!windows || !models) {
        return;
    }
    // The group only makes the buttons; they live in the framework's widgets.
    PrintRibbonGroup group(models);
    if (KavroRibbon* ribbon = windows->ribbon()) {
        ribbon->addButtonToGeneralHome(group.workflowButton(), true);
    }
    // qobject_cast yields null when the container is not a SceneTreeWidget, and the button is then
    // skipped.
    if (auto* tree = qobject_cast<SceneTreeWidget*>(windows->sceneTreeContainer().data())) {
        tree->addButton(group.sceneTreeButton());
    }
    // The callback is added to the model manager under an id made from a fixed name.
    models->add(UUID::CreateUUID("beadline_interface_context_menu"),
                new PrintContextMenuCallback());
}

void BeadlineInterfaceOnKavroExit() {
    // The provider's code lives in this module, which is unloaded before the printing core.
    Kavro::BeadlinePreview::SetDefaultSettingsProvider({});
    // An empty log handle undoes the log set during setup.
    Kavro::PrintProfileCatalog::SetLog(Kavro::LogPtr());
}

void AddBeadlineInterfaceFunctionsToModuleManager() {
    using namespace Kavro;
    Module module(StringView("BeadlineInterface"));
    // Metadata is filled here directly as well as through the InitializeForKavro hook registered
    // next.
    BeadlineInterfaceInitializeForKavro(module);
    module.hook_functions.insert(String("InitializeForKavro"),
                                 ToModuleFunction(&BeadlineInterfaceInitializeForKavro));
    module.hook_functions.insert(String("DefineModuleResourcesForKavro"),
                                 ToModuleFunction(&BeadlineInterfaceDefineModuleResourcesForKavro));
    module.hook_functions.insert(String("RegisterUserSettingsForKavro"),
                                 ToModuleFunction(&BeadlineInterfaceRegisterUserSettingsForKavro));
    module.hook_functions.insert(String("SetupUIForKavro"),
                                 ToModuleFunction(&BeadlineInterfaceSetupUIForKavro));
    module.hook_functions.insert(String("OnKavroExit"),
                                 ToModuleFunction(&BeadlineInterfaceOnKavroExit));
    ModuleManager::AddModule(module);
}

}  // extern "C"
