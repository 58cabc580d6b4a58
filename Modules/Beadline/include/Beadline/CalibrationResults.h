#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/CalibrationResult.h"
#include "Beadline/PrintEnums.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

class PrinterProfile;
class PrintProfile;

// The user-visible name of a calibration mode; "None" for 0 and for values above 11.
BEADLINE_EXPORT TranslatedString DisplayNameForCalibrationMode(CalibrationMode mode);
// The one-paragraph instruction of a mode; empty for None and unknown values.
BEADLINE_EXPORT TranslatedString DescriptionForCalibrationMode(CalibrationMode mode);

// Writes measured calibration values into profiles.
class BEADLINE_EXPORT CalibrationResults {
public:
    CalibrationResults() = delete;

    // The display name of the field a mode writes; empty when the mode writes nothing.
    static TranslatedString WritebackFieldName(CalibrationMode mode);
    // Stores the value unchanged (no unit conversion, no range check) in the field(s) the mode
    // calibrates; false, with nothing changed, when the mode has no write-back. Saves nothing.
    static bool Apply(const CalibrationResult& result, PrinterProfile& printer,
                      PrintProfile& print);
};

}  // namespace Kavro
