#pragma once

#include "Kavro/KavroExport.h"
#include "Panelkit/PopupInfo.h"
#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"

class QAction;
class QMenu;

namespace Kavro {

class QTModelManager;

// A service object the framework owns once it is handed over.
class KAVRO_EXPORT SoftwareService {
public:
    virtual ~SoftwareService();
};

// Adds entries to the scene's context menu and runs the ones it added.
class KAVRO_EXPORT ContextMenuCallback : public SoftwareService {
public:
    ~ContextMenuCallback() override;
    // While the menu for `ids` is built.
    virtual void addContextMenuItems(QTModelManager* manager, QMenu& menu,
                                     const Buffer<UUID>& ids) = 0;
    // The chosen action, offered to every registered callback.
    virtual void contextMenu(QTModelManager* manager, QAction* action, const Buffer<UUID>& ids,
                             PopupInfo popup) = 0;
};

}  // namespace Kavro
