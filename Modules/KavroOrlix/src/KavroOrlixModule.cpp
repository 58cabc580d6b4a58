/*
 * Sets up the Orlix application module: its record, application name and version, user-setting
 * defaults, update checker, icon theme and a placement editor in properties dialogs.
 * AddKavroOrlixFunctionsToModuleManager fills a Module through KavroOrlixInitializeForKavro,
 * stores seven hook functions under string keys and hands the record to ModuleManager; the same
 * functions are also exported under extern "C" names. Three keys share one empty body, reached
 * through aliases. KavroOrlixSetupUIForKavro registers KavroOrlixSetupObjectDialog with the dialog
 * factory, so the placement editor is considered whenever a properties dialog is set up.
 */
#include "KavroOrlix/KavroOrlixModule.h"

#include <QSizePolicy>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/DynamicScaleBarLogic.h"
#include "Kavro/ImageModelLogic.h"
#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/OrientationOperationsWidget.h"
#include "Kavro/Project.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SizeOperationsWidget.h"
#include "Kavro/StationEditor.h"
#include "KavroNetwork/KavroUpdateChecker.h"
#include "Panelkit/KavroProxyStyle.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QtString.h"
#include "Panelkit/UpdateCheckManager.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ApplicationResource.h"
#include "Plintor/ModuleManager.h"

namespace Kavro {

namespace {

// Written into the module record and into the application version resource.
constexpr StringView kVersion = "0.0.1";

// Model types that get no placement editor: projects and the print previews with their parts
// (their placement belongs to the printing module).
constexpr StringView kNoPlacementTypes[] = {"cura_print_preview", "beadline_preview",
                                            "print_toolpath"};

}  // namespace

IconThemeSettings KavroOrlixIconTheme() {
    IconThemeSettings theme;
    theme.display_name = TranslatedString(Translator::DefaultID("Orlix"), "Orlix");
    theme.theme_icon = "Kavro Orlix Icons/kavro.png";
    theme.icon_folder = "Kavro Orlix Icons/";
    theme.primary_color = RGBColor::FromARGB(0xFF3BB6FF);
    theme.secondary_color = RGBColor::FromARGB(0xFF06C67B);
    theme.highlight_color = RGBColor::FromARGB(0xFF3BB6FF);
    theme.disabled_color = RGBColor::FromARGB(0xFFA8A8A8);
    theme.flags = 0;
    return theme;
}

// Adds a StationEditor to dialog unless the dialog or target is missing, the target has no
// manager, its id resolves to no valid model or layer, its type is a project or a listed preview
// type, or the dialog already holds a StationEditor. The last check makes a second call on the
// same dialog add nothing.
void KavroOrlixSetupObjectDialog(DesignObjectDialog* dialog,
                                 const DynamicPointer<QTDesignObject>& target) {
    if (!dialog || !target || !target->manager()) {
        return;
    }
    {
        DesignObjectLookup& lookup = target->manager()->lookup();
        auto lock = lookup.readLock();
        const Model model = lookup.modelOrLayer(target->id());
        if (!model.valid()) {
            return;
        }
        const String type = model.typeName();
        if (type == Project::TypeName()) {
            return;
        }
        for (StringView skipped : kNoPlacementTypes) {
            if (type == skipped) {
                return;
            }
        }
    }
    for (Editor* editor : dialog->editors()) {
        if (qobject_cast<StationEditor*>(editor)) {
            return;
        }
    }
    auto* station = new StationEditor(target, dialog);
    station->setWindowTitle(
        ToQString(TranslatedString(Translator::DefaultID("Localization"), "Localization")));
    // Modes go in as 2, 1, 0, so the station's first three tools hold those modes in that order,
    // with the size tool after them.
    for (u8 mode : {u8(2), u8(1), u8(0)}) {
        auto* operations = new OrientationOperationsWidget(target, mode);
        operations->orientationController()->setHorizontal(false);
        station->addStationToolWidget(operations);
    }
    station->addStationToolWidget(new SizeOperationsWidget(target));
    station->setWindowIcon(QIcon());
    station->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    station->setShowName(false);
    dialog->addEditor(station, 4294967295u);
}

void AddKavroOrlixFunctionsToModuleManager() {
    Module module(StringView("KavroOrlix"));
    KavroOrlixInitializeForKavro(module);
    // Seven keys, three of which name the same empty function. InitializeForKavro gets no key: it
    // is called directly above, before the record is added.
    const std::pair<const char*, ModuleFunction> hooks[] = {
        {"RegisterUserSettingsForKavro", ToModuleFunction(&KavroOrlixRegisterUserSettingsForKavro)},
        {"SetupFileStructureForKavro", ToModuleFunction(&KavroOrlixSetupFileStructureForKavro)},
        {"FactoryResetKavro", ToModuleFunction(&KavroOrlixSetupFileStructureForKavro)},
        {"SetUpdateCheckerForKavro", ToModuleFunction(&KavroOrlixSetUpdateCheckerForKavro)},
        {"SetupManualsForKavro", ToModuleFunction(&KavroOrlixSetupFileStructureForKavro)},
        {"SetupUIThemesForKavro", ToModuleFunction(&KavroOrlixSetupUIThemesForKavro)},
        {"SetupUIForKavro", ToModuleFunction(&KavroOrlixSetupUIForKavro)},
    };
    for (const auto& [key, function] : hooks) {
        module.hook_functions.insert(String(key), function);
    }
    ModuleManager::AddModule(module);
}

}  // namespace Kavro

using namespace Kavro;

// Fills in display name, version and module class, then writes the application name and version
// resources only where they differ, so a repeated call that changes no value sends no notices to
// their listeners.
void KavroOrlixInitializeForKavro(Module& module) {
    module.display_name = TranslatedString(Translator::DefaultID("Kavro Orlix"), "Kavro Orlix");
    module.version = kVersion;
    module.module_class = 0;
    if (ApplicationResource::application_name.value() != module.display_name.text()) {
        ApplicationResource::application_name.set(module.display_name.text());
    }
    if (ApplicationResource::application_version.value() != kVersion) {
        ApplicationResource::application_version.set(String(kVersion));
    }
}

// Each call sets the current value as well as the default, as the tests check; grip mode gets bits
// 64 unless the widgets are touch optimized, and 0 when they are.
void KavroOrlixRegisterUserSettingsForKavro() {
    SetOptionDefault(ViewportOptions::viewport_layout_theme, ViewportLayoutTheme::e_light);
    SetOptionDefault(DefaultSelectionEffect::grip_mode,
                     BitFlag<u8>(WidgetOptions::IsTouchOptimized() ? 0 : 64));
    SetOptionDefault(WindowOptions::dock_design_editors, true);
    SetOptionDefault(WindowOptions::is_right_sided, true);
    SetOptionDefault(WindowOptions::show_new_project_dialog, false);
}

// One empty body behind three keys and three exports.
void KavroOrlixSetupFileStructureForKavro() {}
// The aliases give these exported names the same address as the empty body, so all three compare
// equal as function pointers.
void KavroOrlixFactoryResetKavro() __attribute__((alias("KavroOrlixSetupFileStructureForKavro")));
void KavroOrlixSetupManualsForKavro()
    __attribute__((alias("KavroOrlixSetupFileStructureForKavro")));

void KavroOrlixSetUpdateCheckerForKavro() {
    UpdateCheckManager::SetApplicationUpdateChecker(std::make_unique<KavroUpdateChecker>());
}

// The theme is always added; only on a first run is it also made the current lighting theme and
// the style switched to light, so later runs keep the theme and style already in place.
void KavroOrlixSetupUIThemesForKavro() {
    const IconThemeSettings theme = KavroOrlixIconTheme();
    QTIconManager::Instance().addIconTheme(theme);
    if (ApplicationResource::IsFirstTimeRunning()) {
        QTIconManager::SetLightingTheme(theme);
        // Without widgets (a headless export) there is no style to set.
        if (KavroProxyStyle* style = KavroProxyStyle::GlobalStyle()) {
            style->setDarkTheme(false);
        }
    }
}

// The image model logic needs a manager, and the ribbon and scale bar steps run only with windows;
// the new-project default and the dialog callback are set on every call.
void KavroOrlixSetupUIForKavro(QTModelManager* manager, QTWindowManager* windows) {
    if (manager) {
        ImageModelLogic::SetEnabled(true, manager);
    }
    SetOptionDefault(WindowOptions::show_new_project_dialog, false);
    DesignObjectDialogFactory::DefaultInstance().addSetupCallback(
        std::make_unique<BasicObjectDialogSetupCallback>(&KavroOrlixSetupObjectDialog));
    if (!windows) {
        return;
    }
    DynamicScaleBarLogic::SetEnabled(true, manager);
    if (KavroRibbon* ribbon = windows->ribbon()) {
        KavroRibbonOptions options = ribbon->ribbonOptions();
        options.home_first = 1;
        options.show_group_titles = 1;
        ribbon->setRibbonOptions(options);
    }
}
