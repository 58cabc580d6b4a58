// The print window closes when its preview leaves the scene.
#include "JobLog.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/QTModelManager.h"
#include "PrintDialog.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

void PrintDialog::closeIfTargetLeft() {
    if (!model_manager || !target()) {
        return;
    }
    {
        RLock lock = model_manager->lookup().readLock();
        if (target()->model().valid()) {
            return;
        }
    }
    // A job still running stops; what it would bring is for a preview no longer there.
    if (running_job) {
        running_job->cancel();
    }
    // The properties dialog that holds the page, docked or a window of its own; else the page.
    QWidget* holder = this;
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (qobject_cast<DesignObjectDialog*>(parent)) {
            holder = parent;
            break;
        }
    }
    if (holder->isWindow()) {
        holder->close();
    } else if (holder != this) {
        // Docked: the dock shows its notice once the dialog is gone.
        holder->hide();
        holder->deleteLater();
    }
}

}  // namespace Kavro
