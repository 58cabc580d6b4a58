#pragma once

#include "Kavro/KavroExport.h"
#include "Plintor/Types.h"

namespace Kavro {

class QTModelManager;

// The scale bar in the viewport's corner whose length follows the zoom.
class KAVRO_EXPORT DynamicScaleBarLogic {
public:
    static void SetEnabled(bool enabled, QTModelManager* manager);
    static bool IsEnabled();
    // A round length (1, 2 or 5 times a power of ten) of at most `max_length` model units.
    static double NiceLength(double max_length);
};

}  // namespace Kavro
