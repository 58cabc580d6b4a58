#pragma once

#include "Beadline/PrintEnums.h"

namespace Kavro {

// One move of the print head, to (x, y, z) in print space (millimetres). A NaN width marks a
// move that is not drawn.
struct ToolpathSegment {
    PrintFeature feature = PrintFeature::e_other;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double width = 0.0;
    double layer_height = 0.0;
    double speed = 0.0;
};

}  // namespace Kavro
