/*
 * A process-wide registry of callbacks that fill a DesignObjectDialog. setupDialog first lets the
 * CustomModelLogic for the target model's type add its editors, then runs each stored callback in
 * the order it was added. A mutex guards the list. The callbacks are held by shared pointer, so
 * setupDialog can run a snapshot with the lock released.
 */
#include "Kavro/DesignObjectDialogFactory.h"

#include "Kavro/CustomModelLogic.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTModelManager.h"

namespace Kavro {

BasicObjectDialogSetupCallback::~BasicObjectDialogSetupCallback() = default;

void BasicObjectDialogSetupCallback::setupDialog(DesignObjectDialog* dialog,
                                                 const DynamicPointer<QTDesignObject>& target) {
    // An empty function makes this callback do nothing.
    if (m_function) {
        m_function(dialog, target);
    }
}

DesignObjectDialogFactory& DesignObjectDialogFactory::DefaultInstance() {
    // A function-local static, built on first use, with initialization that is thread-safe.
    static DesignObjectDialogFactory factory;
    return factory;
}

void DesignObjectDialogFactory::addSetupCallback(
    std::unique_ptr<BasicObjectDialogSetupCallback> callback) {
    // Null callbacks are dropped, so no stored callback is null.
    if (!callback) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_callbacks.emplace_back(std::move(callback));
}

void DesignObjectDialogFactory::addSetupCallback(
    BasicObjectDialogSetupCallback::Function function) {
    addSetupCallback(std::make_unique<BasicObjectDialogSetupCallback>(std::move(function)));
}

void DesignObjectDialogFactory::clearSetupCallbacks() {
    std::lock_guard lock(m_mutex);
    m_callbacks.clear();
}

u32 DesignObjectDialogFactory::setupCallbackCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<u32>(m_callbacks.size());
}

void DesignObjectDialogFactory::setupDialog(DesignObjectDialog* dialog,
                                            const DynamicPointer<QTDesignObject>& target) {
    if (!dialog || !target) {
        return;
    }
    if (QTModelManager* manager = target->manager()) {
        String type;
        {
            auto lock = manager->lookup().readLock();
            const Model model = target->model();
            if (model.valid()) {
                type = model.typeName();
            }
        }
        // Model logic only runs when the manager has one for this type.
        if (CustomModelLogic* logic = manager->modelLogic(type)) {
            logic->setupPropertiesDialog(dialog, target);
        }
    }
    // A copy: a callback may add callbacks.
    std::vector<std::shared_ptr<BasicObjectDialogSetupCallback>> callbacks;
    {
        std::lock_guard lock(m_mutex);
        callbacks = m_callbacks;
    }
    for (const auto& callback : callbacks) {
        callback->setupDialog(dialog, target);
    }
}

}  // namespace Kavro
