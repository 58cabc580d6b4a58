#pragma once

#include "Kavro/CustomModelLogic.h"

namespace Kavro {

// Model logic of image models ("image"): a properties page with the picture and its file.
class KAVRO_EXPORT ImageModelLogic : public CustomModelLogic {
public:
    explicit ImageModelLogic(QTModelManager* manager);
    ~ImageModelLogic() override;

    static constexpr StringView TypeName() noexcept { return "image"; }
    // Creates (once) or destroys the process's instance.
    static void SetEnabled(bool enabled, QTModelManager* manager);
    static bool IsEnabled();

    void setupPropertiesDialog(DesignObjectDialog* dialog,
                               const DynamicPointer<QTDesignObject>& target) override;
};

}  // namespace Kavro
