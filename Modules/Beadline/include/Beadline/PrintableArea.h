#pragma once

#include "Beadline/BeadlineExport.h"
#include "Plintor/Buffer.h"

namespace Kavro {

class PrinterProfile;

// The bed's outline as a printer's "printable_area" extra lists it ("<x>x<y>,..."), in the
// printer's own G-code coordinates (mm): a delta's bed is centred on 0,0, most others start at
// their corner.
struct BEADLINE_EXPORT PrintableArea {
    struct Point {
        double x = 0, y = 0;
    };
    // The points that read as numbers, in list order; not checked for size (PrinterLimits).
    Buffer<Point> points;

    static PrintableArea Of(const PrinterProfile& printer);

    // The area on a bed of `width` x `depth` mm. An axis whose extent differs from that size by
    // more than 0.01 mm (the printer was saved with another size since) is scaled by size /
    // extent, so the origin keeps its place on the bed: centred stays centred, a corner origin
    // stays at the corner. An axis without extent stays as it is.
    PrintableArea scaledTo(double width, double depth) const;
};

}  // namespace Kavro
