#pragma once

#include <functional>

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Panelkit/PopupInfo.h"
#include "Panelkit/RibbonGroup.h"
#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"
#include "Scenia/Model.h"

namespace Kavro {

class Button;
class QTModelManager;

// The ways from the scene to the print dialog: the ribbon's "3D Print" button with its menu of
// printers (print preview models), the scene tree's "Print" button, and the static steps they
// share, which the context menu uses too. Every step runs on the user-interface thread and
// takes the scene lookup's locks itself.
//
// The group only makes the buttons; they do not refer to it, so it may be destroyed once they
// are placed.
class BEADLINEINTERFACE_EXPORT PrintRibbonGroup : public RibbonGroup {
public:
    using ModelCallback = std::function<void(Model&)>;

    explicit PrintRibbonGroup(QTModelManager* manager, QWidget* parent = nullptr);
    ~PrintRibbonGroup() override;

    // A new "3D Print" button (no parent): a click opens the first printer, or makes one; its
    // menu lists the printers and "New 3D Printer...".
    Button* workflowButton();
    // A new "Print" button (no parent) for the scene tree: prints the selection; enabled while
    // the selection holds something to print.
    Button* sceneTreeButton();

    // Adds a new printer "3D Print <n>" as one undoable step, then calls `created` with it.
    static void CreateNewPrinter(QTModelManager* manager, ModelCallback created);
    // The print preview models of the scene, in tree order.
    static Buffer<Model> FindExistingPrinters(QTModelManager* manager);
    // Whether the model is something to print: valid, no part of a preview, with geometry
    // below it and finite, non-empty bounds (a flat model counts).
    static bool HasSpacialSize(const Model& model);
    // Shows only the printable models of `ids` and the first printer (made when there is
    // none), frames them with its print volume and opens its properties.
    static void PrintToSelected(QTModelManager* manager, const Buffer<UUID>& ids,
                                const PopupInfo& popup);

    // Selects the printer and opens its properties as a popup.
    static void OpenPrinter(QTModelManager* manager, const UUID& printer, const PopupInfo& popup);
    // The steps of PrintToSelected on a known printer (nothing when it is not a model).
    static void PrintOnPrinter(QTModelManager* manager, const Buffer<UUID>& kept,
                               const PopupInfo& popup, const UUID& printer);
    // Whether any of the ids names a model that HasSpacialSize.
    static bool AnyHasSpacialSize(QTModelManager* manager, const Buffer<UUID>& ids);

private:
    QTModelManager* m_manager;
};

}  // namespace Kavro
