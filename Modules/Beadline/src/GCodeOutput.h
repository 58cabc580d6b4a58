#pragma once

#include "Plintor/File.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// "Cannot write the G-code file [file]: [error]": why a G-code file could not be written or
// replaced. The G-code is written through a FileReplacement, so the rules of every other
// replacing write hold for it.
TranslatedString CannotWriteGCode(const File& file, StringView reason);

}  // namespace Kavro
