#pragma once

#include "Filegate/FileFormat.h"
#include "Plintor/File.h"
#include "Plintor/String.h"

namespace Kavro {

class IOFactory;

// How IOFactory::ReadFile and IOFactory::WriteFile take a file's extension, for every format
// alike, so that the window and the command line answer the same.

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

}  // namespace Kavro
