#pragma once

#include "Kavro/KavroExport.h"
#include "Plintor/UUID.h"
#include "Scenia/DynamicPointer.h"
#include "Scenia/Model.h"

namespace Kavro {

class QTModelManager;
class DesignObjectLookup;

// What a properties dialog or editor works on: one scene object of a model manager, by id.
class KAVRO_EXPORT QTDesignObject {
public:
    QTDesignObject(QTModelManager* manager, const UUID& id) : m_manager(manager), m_id(id) {}
    virtual ~QTDesignObject();

    static DynamicPointer<QTDesignObject> Create(QTModelManager* manager, const UUID& id) {
        return DynamicPointer<QTDesignObject>::Create(manager, id);
    }

    const UUID& id() const noexcept { return m_id; }
    QTModelManager* manager() const noexcept { return m_manager; }
    DesignObjectLookup* lookup() const;
    // The model or layer of the id (invalid when it is gone). Take a read lock around use.
    Model model() const;

private:
    QTModelManager* m_manager;
    UUID m_id;
};

}  // namespace Kavro
