#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/String.h"

namespace Kavro {

// The texts of the print estimates. Each gives the empty text for a value that is not a
// finite number above 0 (and the time for more than 10^12 s).

// "1h 2m" (no seconds once there are hours), "1m 0s", "45s".
BEADLINEINTERFACE_EXPORT String formatPrintTime(double seconds);
// "523mm" below a metre, "1.23m" below 10 m, "20.0m" from there.
BEADLINEINTERFACE_EXPORT String formatFilamentLength(double millimeters);
// The mass at 1.24 g/cm3: "2.98g", "14.9g", "149g".
BEADLINEINTERFACE_EXPORT String formatFilamentMass(double millimeters, double diameter_mm);

// A proposed file name from a model name: path separators and control characters become '_';
// "Print" for an empty name.
BEADLINEINTERFACE_EXPORT String SaveFileStem(StringView model_name);

}  // namespace Kavro
