#pragma once

#include "KavroOrlix/KavroOrlixExport.h"
#include "Panelkit/IconThemeSettings.h"
#include "Plintor/Module.h"

namespace Kavro {

class QTModelManager;
class QTWindowManager;
class DesignObjectDialog;
class QTDesignObject;
template <class T>
class DynamicPointer;

// Registers the application module with the module manager.
KAVROORLIX_EXPORT void AddKavroOrlixFunctionsToModuleManager();

// The product's icon theme, built fresh for each use.
KAVROORLIX_EXPORT IconThemeSettings KavroOrlixIconTheme();

// The placement editor the module adds to properties dialogs.
KAVROORLIX_EXPORT void KavroOrlixSetupObjectDialog(DesignObjectDialog* dialog,
                                                   const DynamicPointer<QTDesignObject>& target);

}  // namespace Kavro

// The hooks, also exported under plain names.
extern "C" {
KAVROORLIX_EXPORT void KavroOrlixInitializeForKavro(Kavro::Module& module);
KAVROORLIX_EXPORT void KavroOrlixRegisterUserSettingsForKavro();
KAVROORLIX_EXPORT void KavroOrlixSetupFileStructureForKavro();
KAVROORLIX_EXPORT void KavroOrlixFactoryResetKavro();
KAVROORLIX_EXPORT void KavroOrlixSetupManualsForKavro();
KAVROORLIX_EXPORT void KavroOrlixSetUpdateCheckerForKavro();
KAVROORLIX_EXPORT void KavroOrlixSetupUIThemesForKavro();
KAVROORLIX_EXPORT void KavroOrlixSetupUIForKavro(Kavro::QTModelManager* manager,
                                                 Kavro::QTWindowManager* windows);
}
