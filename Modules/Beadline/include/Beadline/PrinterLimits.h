#pragma once

#include "Beadline/BeadlineExport.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

class PrinterProfile;

// The largest printer that is sliced for: width, depth and height above 0 and at most 10 m, and
// every point of the printable area, as listed and as laid on the bed of that width and depth
// (PrintableArea::scaledTo), within 10 m of the printer's origin. Slicing checks it before any
// model is clipped, the backends before they run, the printer gallery before it keeps a size.
class BEADLINE_EXPORT PrinterLimits {
public:
    PrinterLimits() = delete;

    static constexpr double kLargestSize = 10.0;  // m

    // Empty when width, depth and height are numbers above 0 and at most kLargestSize;
    // otherwise why not, naming the printer and the size.
    static TranslatedString SizeRefusal(const PrinterProfile& printer);
    // Empty when the printer keeps every limit above; otherwise why not, naming the printer.
    static TranslatedString Refusal(const PrinterProfile& printer);
};

}  // namespace Kavro
