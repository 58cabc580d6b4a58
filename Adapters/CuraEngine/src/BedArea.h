#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include "Beadline/PrintableArea.h"
#include "Beadline/PrinterProfile.h"
#include "Beadline/ToolpathSegment.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// The printer's bed as the printer's "printable_area" extra describes it. Meshes arrive, and
// CuraEngine slices, with the origin at the print volume's corner; the printer's own G-code
// coordinates put that corner at the area's lower corner (a delta's bed is centred on 0,0). When
// the printer's width or depth was changed since, the area is scaled with it (origin and outline
// alike, PrintableArea::scaledTo), so the origin keeps its place relative to the bed. Without
// the extra the bed is the rectangle 0..width x 0..depth in both frames. The printer is expected
// to keep PrinterLimits.
struct CURAENGINEADAPTER_EXPORT BedArea {
    using Point = PrintableArea::Point;

    // The printer's coordinates of the volume's corner (mm).
    double origin_x = 0, origin_y = 0;
    double width = 0, depth = 0;  // mm
    // The outline in the volume's frame when it is not the whole rectangle (a round or
    // polygonal bed); empty otherwise.
    Buffer<Point> outline;

    static BedArea Of(const PrinterProfile& printer);

    bool shifted() const { return origin_x != 0 || origin_y != 0; }

    // Empty when every extrusion stays on the bed; otherwise a message saying on which side the
    // print leaves it and by how much. `header` holds CuraEngine's G-code header lines (";MINX:"
    // ... ";MAXY:", in the volume's frame), which bound a rectangular bed; the extrusions of
    // `segments` are checked against an outline.
    String overhang(const Buffer<String>& header, const Buffer<ToolpathSegment>& segments) const;
};

}  // namespace Kavro
