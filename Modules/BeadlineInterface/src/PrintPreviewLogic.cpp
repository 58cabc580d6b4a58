#include "PrintPreviewLogic.h"

#include <QScreen>
#include <QScrollArea>
#include <algorithm>
#include <memory>

#include "Beadline/BeadlinePreview.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTDesignObject.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/QTTools.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"

namespace Kavro {

namespace {

std::unique_ptr<PrintPreviewLogic>& Holder() {
    static std::unique_ptr<PrintPreviewLogic> instance;
    return instance;
}

// The print window's first size: its preferred size, grown so that the settings tab in view
// shows all of its rows without scrolling. The page's own preferred height stops at half the
// screen; the window may take more (showing it fits the window, frame and all, on the screen).
QSize FirstWindowSize(DesignObjectDialog* dialog, PrintDialog* page) {
    QSize size = dialog->sizeHint();
    size.rheight() += std::max(0, page->QWidget::sizeHint().height() - page->sizeHint().height());
    // Only where the tabs are in the window (not popped out on their own).
    const QTabWidget* tabs = page->form()->settings_tabs;
    QWidget* tab = page->isAncestorOf(tabs) ? tabs->currentWidget() : nullptr;
    if (const QScrollArea* scroll = tab ? tab->findChild<QScrollArea*>() : nullptr) {
        const int rows = scroll->widget()->sizeHint().height() + 2 * scroll->frameWidth();
        size.rheight() += std::max(0, rows - scroll->sizeHint().height());
    }
    if (const QScreen* screen = QTTools::ScreenForWidget(dialog->parentWidget())) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    return size;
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
    dialog->resize(FirstWindowSize(dialog, page));
}

bool PrintPreviewLogic::canBeHandledBySelectionWidget() const {
    return false;
}

}  // namespace Kavro
