/*
 * Resolves a design object by its id through the manager's lookup. Without a manager both the
 * lookup and the model come back empty: a null pointer and a default Model.
 */
#include "Kavro/QTDesignObject.h"

#include "Kavro/QTModelManager.h"

namespace Kavro {

QTDesignObject::~QTDesignObject() = default;

DesignObjectLookup* QTDesignObject::lookup() const {
    return m_manager ? m_manager->getLookup() : nullptr;
}

// The lookup is re-fetched on each call, so a manager that has lost its lookup yields an empty
// Model and no stale one.
Model QTDesignObject::model() const {
    DesignObjectLookup* scene = lookup();
    return scene ? scene->modelOrLayer(m_id) : Model();
}

}  // namespace Kavro
