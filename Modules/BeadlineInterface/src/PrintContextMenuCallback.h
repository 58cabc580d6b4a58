#pragma once

#include <QPointer>

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Kavro/ContextMenuCallback.h"

class QAction;

namespace Kavro {

// The context menu's "Print": offered when the chosen models hold something to print; only the
// action it added last starts printing.
class BEADLINEINTERFACE_EXPORT PrintContextMenuCallback final : public ContextMenuCallback {
public:
    PrintContextMenuCallback();
    ~PrintContextMenuCallback() override;

    void addContextMenuItems(QTModelManager* manager, QMenu& menu,
                             const Buffer<UUID>& ids) override;
    void contextMenu(QTModelManager* manager, QAction* action, const Buffer<UUID>& ids,
                     PopupInfo popup) override;

    QAction* printAction() const { return m_action.data(); }

private:
    // Null again once its menu is gone, so a later action at the same address is not taken
    // for it.
    QPointer<QAction> m_action;
};

}  // namespace Kavro
