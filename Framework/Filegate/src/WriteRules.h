#pragma once

#include "Filegate/FactoryParameters.h"
#include "Filegate/FileFormat.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/String.h"
#include "Scenia/ModelIterator.h"

namespace Kavro {

class IOFactory;

// The rules IOFactory::ReadFile and IOFactory::WriteFile apply for every format, so that the
// window and the command line answer alike.

// Why no factory reads (writes) `file`: its extension is none the program reads (writes), with
// the extensions it does, e.g. "\".xyz\" is not an extension this program writes; it writes
// .stl, .glb".
String UnknownExtensionReason(const File& file, bool read);

// The factory and format a write of `file` uses. The typed extension decides when a writable
// format has it; the chosen format is kept when its extension is that one (the ASCII STL entry
// for ".stl"); a name without an extension takes the chosen format. False when neither gives
// one.
bool ChooseWriteFormat(const File& file, const FileFormat& chosen, IOFactory*& factory,
                       FileFormat& format);

// Calls `visit` for each geometry of the models chosen for a write (parameters.models), their
// visible (with visible_only), not excluded parts, under the lookup's read lock; `visit`
// returns false to stop. False when it stopped the walk.
bool ForEachChosenGeometry(const FactoryParameters& parameters,
                           const ModelIterator::GeometryCallback& visit);

// True when the models chosen for a write (their visible, not excluded parts) hold some
// geometry with a primitive.
bool ChosenModelsHoldGeometry(const FactoryParameters& parameters);

}  // namespace Kavro
