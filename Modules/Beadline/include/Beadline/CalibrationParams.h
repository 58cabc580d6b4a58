#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/String.h"

namespace Kavro {

// A calibration request for SlicerBackend::generateCalibration. The count, the two one-byte
// values and the text belong to the backends and are passed on unchanged.
struct BEADLINE_EXPORT CalibrationParams {
    CalibrationMode mode = CalibrationMode::e_none;
    double start = 0.0;
    double end = 0.0;
    double step = 0.0;
    u32 count = 0;
    u8 option1 = 1;
    PrinterProfile printer;
    PrintProfile print;
    String text;
    u8 option2 = 0;
};

}  // namespace Kavro
