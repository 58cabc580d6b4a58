#pragma once

#include "Kavro/KavroExport.h"
#include "Kavro/QTDesignObject.h"
#include "Plintor/String.h"
#include "Plintor/UUID.h"

class QMenu;

namespace Kavro {

class DesignObjectDialog;
class QTModelManager;

// What the shell does for models of one type name: above all, the pages of their properties
// dialog. registerAll() activates the logic in its model manager; the destructor takes it out.
class KAVRO_EXPORT CustomModelLogic {
public:
    virtual ~CustomModelLogic();

    virtual void modelAdded(const Model& model);
    virtual void modelRemoved(const UUID& id);
    virtual void selectionChanged(Buffer<UUID> selected);
    virtual void setupPropertiesDialog(DesignObjectDialog* dialog,
                                       const DynamicPointer<QTDesignObject>& target);
    virtual void addContextMenuItems(QMenu& menu, const Buffer<UUID>& ids);
    virtual void refresh();
    virtual bool canBeHandledBySelectionWidget() const;

    void registerAll();
    void unregisterAll();
    bool isRegistered() const { return m_registered; }
    const UUID& id() const { return m_id; }
    const String& typeName() const { return m_type_name; }
    QTModelManager* manager() const { return m_manager; }

protected:
    CustomModelLogic(QTModelManager* manager, StringView type_name);

private:
    friend class QTModelManager;
    // The manager is going: forget it without calling back.
    void managerDestroyed() noexcept;

    QTModelManager* m_manager;
    String m_type_name;
    UUID m_id;
    bool m_registered = false;
};

}  // namespace Kavro
