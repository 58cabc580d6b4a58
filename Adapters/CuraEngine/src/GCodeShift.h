#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include <string>

namespace Kavro {

// CuraEngine writes positions with the origin at the print volume's corner; these move a line of
// its G-code into the printer's own coordinates.

// Adds (dx, dy) to the X and Y words of a move (G0 to G3), in place; other lines stay.
CURAENGINEADAPTER_EXPORT void ShiftMove(std::string& line, double dx, double dy);

// Adds dx to a header's ";MINX:" and ";MAXX:", dy to ";MINY:" and ";MAXY:"; other lines stay.
CURAENGINEADAPTER_EXPORT void ShiftHeaderBound(std::string& line, double dx, double dy);

}  // namespace Kavro
