#pragma once

#include "Beadline/BeadlineExport.h"
#include "Filegate/FileWindowReader.h"
#include "Plintor/Types.h"

namespace Kavro {

class FactoryParameters;

// Reads the parameters' "default" G-code file into a new scene of per-layer line strips and
// adds it to their lookup (see GCodeFactory::readFile). The file is read in windows of
// `window_size` bytes (at least 64 KiB) through one buffer; nothing is allocated by line length
// or file size. Refuses files with more than `max_points` moves. Exported for the tests, which
// use a small cap and small windows.
BEADLINE_EXPORT bool ReadGCodeScene(FactoryParameters& parameters, u64 max_points,
                                    u64 window_size = FileWindowReader::kDefaultWindowSize);

}  // namespace Kavro
