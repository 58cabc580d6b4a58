#pragma once

#include "Beadline/PrintEnums.h"

namespace Kavro {

// A measured calibration value, in the unit of the profile field its mode writes.
struct CalibrationResult {
    CalibrationMode mode = CalibrationMode::e_none;
    double value = 0.0;
    u32 extra = 0;  // passed on unchanged
};

}  // namespace Kavro
