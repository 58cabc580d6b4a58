/*
 * Base for per-type model logic attached to a QTModelManager. Each instance gets a fresh UUID, and
 * its hooks do nothing by default. A flag tracks registration with the manager, so registerAll and
 * unregisterAll can each be called more than once. managerDestroyed clears both the manager
 * pointer and the flag, so the destructor's unregisterAll then makes no call into a manager that
 * is gone.
 */
#include "Kavro/CustomModelLogic.h"

#include "Kavro/QTModelManager.h"

namespace Kavro {

CustomModelLogic::CustomModelLogic(QTModelManager* manager, StringView type_name)
    : m_manager(manager), m_type_name(type_name), m_id(UUID::CreateUUID()) {}

CustomModelLogic::~CustomModelLogic() {
    unregisterAll();
}

void CustomModelLogic::modelAdded(const Model&) {}
void CustomModelLogic::modelRemoved(const UUID&) {}
void CustomModelLogic::selectionChanged(Buffer<UUID>) {}
void CustomModelLogic::setupPropertiesDialog(DesignObjectDialog*,
                                             const DynamicPointer<QTDesignObject>&) {}
void CustomModelLogic::addContextMenuItems(QMenu&, const Buffer<UUID>&) {}
void CustomModelLogic::refresh() {}

bool CustomModelLogic::canBeHandledBySelectionWidget() const {
    return true;
}

void CustomModelLogic::registerAll() {
    // Without a manager there is nothing to register with, and the flag stays false.
    if (m_registered || !m_manager) {
        return;
    }
    m_manager->registerModelLogic(this);
    m_registered = true;
}

void CustomModelLogic::managerDestroyed() noexcept {
    m_manager = nullptr;
    m_registered = false;
}

void CustomModelLogic::unregisterAll() {
    if (!m_registered) {
        return;
    }
    if (m_manager) {
        m_manager->unregisterModelLogic(this);
    }
    m_registered = false;
}

}  // namespace Kavro
