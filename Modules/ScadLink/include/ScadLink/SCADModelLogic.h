#pragma once

#include "Kavro/CustomModelLogic.h"
#include "ScadLink/ScadLinkExport.h"

namespace Kavro {

// Fills the properties window of SCAD models with the SCAD pages.
class SCADLINK_EXPORT SCADModelLogic : public CustomModelLogic {
public:
    explicit SCADModelLogic(QTModelManager* manager);
    ~SCADModelLogic() override;

    // Enabling with no instance makes one for the manager and registers it; enabling again
    // does nothing. Disabling deletes the instance.
    static void SetEnabled(bool enabled, QTModelManager* manager);
    static SCADModelLogic* Instance();

    void setupPropertiesDialog(DesignObjectDialog* dialog,
                               const DynamicPointer<QTDesignObject>& target) override;
    bool canBeHandledBySelectionWidget() const override;
};

}  // namespace Kavro
