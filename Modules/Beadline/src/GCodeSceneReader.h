#pragma once

#include "Beadline/BeadlineExport.h"
#include "Filegate/FileWindowReader.h"
#include "Plintor/Types.h"

namespace Kavro {

class FactoryParameters;

// Reads the parameters' "default" G-code file into a new scene of per-layer line strips and
// adds it to their lookup (see GCodeFactory::readFile). The file is read in windows of
// `window_size` bytes (at least 64 KiB) through one buffer; nothing is allocated by line length
// or file size. Refuses files with more than `max_points` moves. Workers apply the moves of
// their chunks ahead where the state before the chunk allows; `apply_ahead` false applies every
// move in order on one thread instead. Exported for the tests, which use a small cap, small
// windows and compare both ways of applying.
BEADLINE_EXPORT bool ReadGCodeScene(FactoryParameters& parameters, u64 max_points,
                                    u64 window_size = FileWindowReader::kDefaultWindowSize,
                                    bool apply_ahead = true);

}  // namespace Kavro
