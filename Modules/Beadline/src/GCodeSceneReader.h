#pragma once

#include "Beadline/BeadlineExport.h"
#include "Plintor/Types.h"

namespace Kavro {

class FactoryParameters;

// Reads the parameters' "default" G-code file into a new scene of per-layer line strips and
// adds it to their lookup (see GCodeFactory::readFile). The file is scanned in place through a
// memory map; nothing is allocated by line length. Refuses files with more than `max_points`
// moves. Exported for the tests, which use a small cap.
BEADLINE_EXPORT bool ReadGCodeScene(FactoryParameters& parameters, u64 max_points);

}  // namespace Kavro
