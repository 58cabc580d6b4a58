#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include <string>
#include <string_view>

namespace Kavro {

// CuraEngine writes positions with the origin at the print volume's corner; these move a line of
// its G-code into the printer's own coordinates. Each answers false, leaving the line as it was,
// when a number it should move cannot be moved: the core's G-code reader refuses it, or would
// refuse the moved one.

// Adds (dx, dy) to the X and Y words that the core's G-code reader takes as a position: those of
// G0 to G3 and G92, the first word of each letter, read as that reader reads them. Other lines
// stay.
CURAENGINEADAPTER_EXPORT bool ShiftMove(std::string& line, double dx, double dy);

// Adds dx to a header's ";MINX:" and ";MAXX:", dy to ";MINY:" and ";MAXY:"; other lines stay.
CURAENGINEADAPTER_EXPORT bool ShiftHeaderBound(std::string& line, double dx, double dy);

// Which header bound the line is: 0 ";MINX:", 1 ";MINY:", 2 ";MAXX:", 3 ";MAXY:", -1 none. Its
// number (after the colon, blanks around it allowed) goes to `value`; `readable` says whether it
// is a number the G-code reader reads.
CURAENGINEADAPTER_EXPORT int ReadHeaderBound(std::string_view line, double& value, bool& readable);

}  // namespace Kavro
