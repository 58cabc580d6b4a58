/*
 * Keeps at most one process-wide SCADModelLogic, created and registered when SCAD support is
 * enabled and destroyed when it is disabled, and adds the SCAD pages to a design object's
 * properties dialog. Holder's function-local static is constructed on first use.
 */
#include "ScadLink/SCADModelLogic.h"

#include <memory>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTModelManager.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADCodeDialog.h"
#include "ScadLink/SCADPropertiesDialog.h"

namespace Kavro {

namespace {

std::unique_ptr<SCADModelLogic>& Holder() {
    static std::unique_ptr<SCADModelLogic> instance;
    return instance;
}

}  // namespace

SCADModelLogic::SCADModelLogic(QTModelManager* manager)
    : CustomModelLogic(manager, SCADModel::TypeName()) {}

SCADModelLogic::~SCADModelLogic() = default;

// Enabling while an instance exists, or without a manager, does nothing; registerAll runs once,
// right after construction.
void SCADModelLogic::SetEnabled(bool enabled, QTModelManager* manager) {
    std::unique_ptr<SCADModelLogic>& instance = Holder();
    if (!enabled) {
        instance.reset();
        return;
    }
    if (instance || !manager) {
        return;
    }
    instance = std::make_unique<SCADModelLogic>(manager);
    instance->registerAll();
}

SCADModelLogic* SCADModelLogic::Instance() {
    return Holder().get();
}

bool SCADModelLogic::canBeHandledBySelectionWidget() const {
    return false;
}

// Pages are added only when the target resolves to a model under the lookup's read lock; the lock
// is released before any widget is created.
void SCADModelLogic::setupPropertiesDialog(DesignObjectDialog* dialog,
                                           const DynamicPointer<QTDesignObject>& target) {
    if (!dialog || !target || !manager()) {
        return;
    }
    bool is_model = false;
    {
        auto lock = manager()->lookup().readLock();
        is_model = manager()->lookup().model(target->id()).valid();
    }
    if (!is_model) {
        return;
    }
    // The customizer page first, then the code.
    auto* customizer = new SCADPropertiesDialog(manager());
    customizer->setTarget(target);
    dialog->addEditor(customizer, DesignObjectDialog::kAppend);
    auto* code = new SCADCodeDialog(manager());
    code->setTarget(target);
    dialog->addEditor(code, DesignObjectDialog::kAppend);
}

}  // namespace Kavro
