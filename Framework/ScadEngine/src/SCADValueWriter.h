#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/String.h"
#include "ScadEngine/SCADModel.h"

namespace Kavro {

// Writes customizer values into SCAD code, so that openscad alone builds what a build with
// those values builds. Each value replaces the value of its variable's last top-level
// assignment (the one openscad uses); every other byte stays. A special variable ("$fn") that
// the code never sets at its top level gets an assignment of its own on a new last line, as a
// build sets it. False, with the reason naming the variable, when the assignment that counts
// is no plain value (an expression, or none at all) or a file included after it may set the
// variable again; included files are looked up as openscad does, from `source_folder`.
bool WriteValuesIntoCode(StringView code, const Buffer<SCADValueChange>& values,
                         const File& source_folder, String& out, String& error);

}  // namespace Kavro
