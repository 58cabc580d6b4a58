/*
 * Adds a Print action to a context menu when a manager exists, ids are given and at least one of
 * them has spatial size according to PrintRibbonGroup. The action is remembered so that, when the
 * menu reports a triggered action, only that one sends the ids to PrintToSelected.
 */
#include "PrintContextMenuCallback.h"

#include <QAction>
#include <QMenu>

#include "Panelkit/QTIconManager.h"
#include "Panelkit/QtString.h"
#include "PrintRibbonGroup.h"

namespace Kavro {

PrintContextMenuCallback::PrintContextMenuCallback() = default;

PrintContextMenuCallback::~PrintContextMenuCallback() = default;

void PrintContextMenuCallback::addContextMenuItems(QTModelManager* manager, QMenu& menu,
                                                   const Buffer<UUID>& ids) {
    // Cleared first so a menu that does not offer Print leaves no earlier action to match.
    m_action.clear();
    if (!manager || ids.empty() || !PrintRibbonGroup::AnyHasSpacialSize(manager, ids)) {
        return;
    }
    m_action =
        menu.addAction(QTIconManager::GetIconResourceBlocking("3d_printer", IconMode::e_normal),
                       ToQString(TR("Print")));
}

void PrintContextMenuCallback::contextMenu(QTModelManager* manager, QAction* action,
                                           const Buffer<UUID>& ids, PopupInfo popup) {
    // The null check keeps a null action from matching a cleared m_action.
    if (action && action == m_action) {
        PrintRibbonGroup::PrintToSelected(manager, ids, popup);
    }
}

}  // namespace Kavro
