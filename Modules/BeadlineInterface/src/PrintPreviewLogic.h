#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Kavro/CustomModelLogic.h"

namespace Kavro {

// Model logic of print preview models: their properties show the print dialog. One instance
// per process, made and destroyed by SetEnabled.
class BEADLINEINTERFACE_EXPORT PrintPreviewLogic : public CustomModelLogic {
public:
    explicit PrintPreviewLogic(QTModelManager* manager);
    ~PrintPreviewLogic() override;

    // Enabling makes the instance and registers it (again for a new manager, which replaces
    // the old instance); disabling destroys it.
    static void SetEnabled(bool enabled, QTModelManager* manager);
    static PrintPreviewLogic* Instance();

    // A valid model's dialog is emptied and gets one page, the print dialog.
    void setupPropertiesDialog(DesignObjectDialog* dialog,
                               const DynamicPointer<QTDesignObject>& target) override;
    bool canBeHandledBySelectionWidget() const override;
};

}  // namespace Kavro
