#include "PrintPreviewLogic.h"

#include <memory>

#include "Beadline/BeadlinePreview.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTDesignObject.h"
#include "Kavro/QTModelManager.h"
#include "PrintDialog.h"

namespace Kavro {

namespace {

std::unique_ptr<PrintPreviewLogic>& Holder() {
    static std::unique_ptr<PrintPreviewLogic> instance;
    return instance;
}

}  // namespace

PrintPreviewLogic::PrintPreviewLogic(QTModelManager* manager)
    : CustomModelLogic(manager, BeadlinePreview::TypeName()) {}

PrintPreviewLogic::~PrintPreviewLogic() = default;

void PrintPreviewLogic::SetEnabled(bool enabled, QTModelManager* manager) {
    std::unique_ptr<PrintPreviewLogic>& instance = Holder();
    if (!enabled) {
        instance.reset();
        return;
    }
    // A manager that is gone leaves a detached instance behind: a new manager replaces it.
    if (manager && (!instance || instance->manager() != manager)) {
        instance.reset();
        instance = std::make_unique<PrintPreviewLogic>(manager);
        instance->registerAll();
    }
}

PrintPreviewLogic* PrintPreviewLogic::Instance() {
    return Holder().get();
}

void PrintPreviewLogic::setupPropertiesDialog(DesignObjectDialog* dialog,
                                              const DynamicPointer<QTDesignObject>& target) {
    if (!dialog || !target || !target->lookup()) {
        return;
    }
    {
        RLock lock = target->lookup()->readLock();
        if (!target->model().valid()) {
            return;
        }
    }
    dialog->clearTabDialogs();
    auto* page = new PrintDialog(manager());
    page->setTarget(target);
    dialog->addEditor(page, DesignObjectDialog::kAppend);
}

bool PrintPreviewLogic::canBeHandledBySelectionWidget() const {
    return false;
}

}  // namespace Kavro
