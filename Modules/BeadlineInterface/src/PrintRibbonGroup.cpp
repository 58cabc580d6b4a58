/*
 * Connects the scene to the print dialog through two button factories and a set of static steps.
 * These steps find print preview models (printers), create one as an undoable command, choose what
 * to print and open the printer's properties. Buttons and menu actions hold the manager only
 * through QPointer and check it before each use, so once the manager is destroyed a click does
 * nothing. Printing a selection runs PrintToSelected, which filters the ids, then PrintOnPrinter.
 * PrintOnPrinter runs either directly on the first printer or from the creation callback; it hides
 * everything else, frames the print volume and ends in OpenPrinter.
 */
#include "PrintRibbonGroup.h"

#include <QMenu>
#include <QPointer>
#include <cmath>

#include "Beadline/BeadlinePreview.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/ShowPropertiesSettings.h"
#include "NewModelCommand.h"
#include "Panelkit/Button.h"
#include "Panelkit/QtString.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/ModelIterator.h"
#include "VisibleCommand.h"

namespace Kavro {

namespace {

// After a printer was made from the ribbon: its print volume around the scene, then its
// properties.
void ShowCreatedPrinter(QTModelManager* manager, const PopupInfo& popup, Model& printer) {
    if (!manager) {
        return;
    }
    DesignObjectLookup& lookup = manager->lookup();
    {
        WLock lock = lookup.writeLock();
        // The callback may run after the model has left the scene, so the model is looked up again
        // under the lock before it is changed.
        if (!lookup.model(printer.id()).valid()) {
            return;
        }
        // zoomTo changes the preview model, which is why this takes the write lock and not a read
        // lock.
        BeadlinePreview(printer).zoomTo(Buffer<Model>(), &lookup);
    }
    // This runs after the lock's scope ends, so selecting and showing properties happen without
    // the lookup held.
    PrintRibbonGroup::OpenPrinter(manager, printer.id(), popup);
}

PrintRibbonGroup::ModelCallback ShowCreatedPrinterFrom(QPointer<QTModelManager> manager,
                                                       QPointer<Button> button) {
    // A QPointer reads as null once its object is destroyed, so a callback that outlives the
    // manager stops at ShowCreatedPrinter's null check.
    return [manager, button](Model& printer) {
        ShowCreatedPrinter(manager, PopupInfo(button), printer);
    };
}

void RebuildPrinterMenu(QMenu& menu, QPointer<QTModelManager> manager, Button* button) {
    // This runs on each aboutToShow, so the list always matches the printers of that moment;
    // clearing removes the previous actions together with their connections.
    menu.clear();
    if (!manager) {
        return;
    }
    const QPointer<Button> origin(button);
    const Buffer<Model> printers = PrintRibbonGroup::FindExistingPrinters(manager);
    for (u32 i = 0; i < printers.size(); ++i) {
        QString text;
        UUID id;
        {
            RLock lock = manager->lookup().readLock();
            text = ToQString(printers[i].name());
            // Name and id are copied under the read lock. The action keeps the id rather than the
            // index, so it still opens the same printer if the list changes.
            id = printers[i].id();
        }
        if (text.isEmpty()) {
            // An unnamed printer gets a 1-based name from its position; the third one becomes "3D
            // Printer 3".
            text = QStringLiteral("3D Printer %1").arg(i + 1);
        }
        QObject::connect(menu.addAction(text), &QAction::triggered, &menu, [manager, origin, id] {
            PrintRibbonGroup::OpenPrinter(manager, id, PopupInfo(origin));
        });
    }
    menu.addSeparator();
    QObject::connect(menu.addAction(ToQString(TR("New 3D Printer..."))), &QAction::triggered, &menu,
                     [manager, origin] {
                         PrintRibbonGroup::CreateNewPrinter(
                             manager, ShowCreatedPrinterFrom(manager, origin));
                     });
}

}  // namespace

PrintRibbonGroup::PrintRibbonGroup(QTModelManager* manager, QWidget* parent)
    : RibbonGroup(parent), m_manager(manager) {
    setTitle(TR("3D Print"));
}

PrintRibbonGroup::~PrintRibbonGroup() = default;

Button* PrintRibbonGroup::workflowButton() {
    const QPointer<QTModelManager> manager(m_manager);
    // A click opens the first printer in tree order, or creates one and opens it through
    // ShowCreatedPrinterFrom.
    auto* button = new Button(TR("3D Print"), "3d_printer", [manager](Button* clicked) {
        if (!manager) {
            return;
        }
        const Buffer<Model> printers = FindExistingPrinters(manager);
        if (!printers.empty()) {
            OpenPrinter(manager, printers.front().id(), PopupInfo(clicked));
        } else {
            CreateNewPrinter(manager, ShowCreatedPrinterFrom(manager, clicked));
        }
    });
    auto* menu = new QMenu(button);
    // The menu is the button's child and is rebuilt just before each showing.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [menu, manager, button] { RebuildPrinterMenu(*menu, manager, button); });
    button->setMenu(menu);
    // MenuButtonPopup splits the button: its main part runs the click handler and its arrow opens
    // the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

Button* PrintRibbonGroup::sceneTreeButton() {
    const QPointer<QTModelManager> manager(m_manager);
    auto* button = new Button(TR("Print"), "3d_printer", [manager](Button* clicked) {
        if (manager) {
            PrintToSelected(manager, manager->lookup().selected(), PopupInfo(clicked));
        }
    });
    auto update = [manager, button] {
        button->setEnabled(manager && AnyHasSpacialSize(manager, manager->lookup().selected()));
    };
    if (manager) {
        // The button is the context: a scene tree that is gone takes the connections along.
        QObject::connect(manager, &QTModelManager::onSelectedSignal, button,
                         [update](Buffer<UUID>, bool) { update(); });
        QObject::connect(manager, &QTModelManager::onSwapSelectedSignal, button,
                         [update](Buffer<UUID>, Buffer<UUID>) { update(); });
        // A selected model may gain or lose its geometry, or go.
        QObject::connect(manager, &QTModelManager::sceneChanged, button, update);
    }
    // Sets the initial enabled state, since no signal has fired yet.
    update();
    return button;
}

void PrintRibbonGroup::CreateNewPrinter(QTModelManager* manager, ModelCallback created) {
    if (!manager) {
        return;
    }
    // Numbering follows the count: with two printers present, the new one is named "3D Print 3".
    const u32 number = FindExistingPrinters(manager).size() + 1;
    TranslatedString name(Translator::DefaultFastID("3d_print_name"), "3D Print [x]");
    name.replace("[x]", String::Number(number));
    // The command's initializer constructs a BeadlinePreview on the newly created model.
    auto command = DynamicPointer<NewModelCommand>::Create(
        name, UUID::Null(), [](Model& model) { BeadlinePreview preview(model); });
    DesignObjectLookup& lookup = manager->lookup();
    // The callback runs after the step is in the history, so the steps it submits follow it.
    if (!lookup.submit(command) || command->createdIDs().empty() || !created) {
        return;
    }
    // The model is fetched under a read lock, but the callback runs after that lock is released,
    // so it can take its own locks, such as ShowCreatedPrinter's write lock.
    Model printer;
    {
        RLock lock = lookup.readLock();
        printer = lookup.model(command->createdIDs().front());
    }
    if (printer.valid()) {
        created(printer);
    }
}

Buffer<Model> PrintRibbonGroup::FindExistingPrinters(QTModelManager* manager) {
    Buffer<Model> printers;
    if (!manager) {
        return printers;
    }
    DesignObjectLookup& lookup = manager->lookup();
    // The read lock is held for the whole walk, which collects the models in tree order.
    RLock lock = lookup.readLock();
    // Previews are roots of the application's own: include those.
    for (const Model& root : lookup.getRootObjects(true)) {
        ModelIterator walk(root);
        walk.setFilter([&printers](const Model& model) {
            if (model.typeName() == BeadlinePreview::TypeName()) {
                printers.push_back(model);
                return false;  // nothing of a printer's own is another printer
            }
            return true;
        });
        // The per-geometry callback does nothing itself; it only drives the walk so that the
        // filter sees each model.
        walk.parseAll([](const Model&, const DynamicPointer<Geometry>&) { return true; });
    }
    return printers;
}

bool PrintRibbonGroup::HasSpacialSize(const Model& model) {
    if (!model.valid()) {
        return false;
    }
    DesignObjectLookup* lookup = model.lookup();
    // Only a model attached to a lookup is locked; a detached model is read without a lock.
    RLock lock = lookup ? lookup->readLock() : RLock();
    // Print previews and their parts carry e_print_preview and are never counted as printable.
    if (model.hasFlag(ModelFlag::e_print_preview) || !model.hasGeometryDescendent()) {
        return false;
    }
    const Bounds3d bounds = model.getGlobalBounds();
    for (u32 axis = 0; axis < 3; ++axis) {
        const double extent = bounds.max[axis] - bounds.min[axis];
        // A negative extent marks empty bounds. A zero extent passes, so a flat model such as a
        // plane still counts.
        if (!std::isfinite(extent) || extent < 0) {
            return false;
        }
    }
    return true;
}

bool PrintRibbonGroup::AnyHasSpacialSize(QTModelManager* manager, const Buffer<UUID>& ids) {
    if (!manager) {
        return false;
    }
    DesignObjectLookup& lookup = manager->lookup();
    RLock lock = lookup.readLock();
    for (const UUID& id : ids) {
        if (HasSpacialSize(lookup.model(id))) {
            return true;
        }
    }
    return false;
}

void PrintRibbonGroup::PrintToSelected(QTModelManager* manager, const Buffer<UUID>& ids,
                                       const PopupInfo& popup) {
    if (!manager || ids.empty()) {
        return;
    }
    Buffer<UUID> kept;
    {
        DesignObjectLookup& lookup = manager->lookup();
        RLock lock = lookup.readLock();
        for (const UUID& id : ids) {
            // Duplicates are dropped and ids without printable geometry are skipped, while the
            // selection's order is kept.
            if (!kept.contains(id) && HasSpacialSize(lookup.model(id))) {
                kept.push_back(id);
            }
        }
    }
    if (kept.empty()) {
        return;
    }
    // The first printer in tree order is used. Only when there is none is one created, and
    // printing then continues in its callback.
    const Buffer<Model> printers = FindExistingPrinters(manager);
    if (!printers.empty()) {
        PrintOnPrinter(manager, kept, popup, printers.front().id());
        return;
    }
    const QPointer<QTModelManager> guarded(manager);
    // kept and popup are copied into the callback, and the manager is passed through a QPointer as
    // the buttons do.
    CreateNewPrinter(manager, [guarded, kept, popup](Model& printer) {
        PrintOnPrinter(guarded, kept, popup, printer.id());
    });
}

void PrintRibbonGroup::PrintOnPrinter(QTModelManager* manager, const Buffer<UUID>& kept,
                                      const PopupInfo& popup, const UUID& printer) {
    if (!manager) {
        return;
    }
    DesignObjectLookup& lookup = manager->lookup();
    Buffer<UUID> hide;
    // The models that stay visible are the printable ones and the printer.
    Buffer<UUID> show = kept;
    show.push_back(printer);
    {
        RLock lock = lookup.readLock();
        if (!lookup.model(printer).valid()) {
            return;
        }
        Buffer<UUID> keep = show;
        // Objects related to these are added to the kept set, so objectsToHide leaves them visible
        // too.
        for (const UUID& id : lookup.relatedObjects(keep)) {
            if (!keep.contains(id)) {
                keep.push_back(id);
            }
        }
        // The hide list is computed under the read lock, but the commands are submitted only after
        // the lock is released.
        hide = lookup.objectsToHide(keep);
    }
    // Two separate visibility commands are submitted: everything else is hidden first, then the
    // printable models and the printer are shown.
    lookup.submit(DynamicPointer<VisibleCommand>::Create(false, hide));
    lookup.submit(DynamicPointer<VisibleCommand>::Create(true, show));
    {
        WLock lock = lookup.writeLock();
        Model model = lookup.model(printer);
        if (model.valid()) {
            // The printer is checked again because the commands ran in between; its print volume
            // is then framed around the printable models.
            BeadlinePreview(model).zoomTo(lookup.getModelsByID(kept), &lookup);
        }
    }
    lookup.setViewportFocus(AutoZoomFocus::e_models, Buffer<UUID>{printer});
    OpenPrinter(manager, printer, popup);
}

void PrintRibbonGroup::OpenPrinter(QTModelManager* manager, const UUID& printer,
                                   const PopupInfo& popup) {
    if (!manager) {
        return;
    }
    manager->setSelected(Buffer<UUID>{printer});
    manager->showProperties(ShowPropertiesSettings(printer, DesignDialogStyle::e_popup, popup));
}

}  // namespace Kavro
