#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/String.h"
#include "ScadEngine/SCADToken.h"

namespace Kavro {

// Index of the last token of the module or function definition whose keyword is at `keyword`
// (a module: the "}" closing its first "{", or a ";" before any "{"; a function: the first ";"
// with parentheses and brackets balanced and no brace open), or the end token's index.
u32 SCADDefinitionEnd(const Buffer<SCADToken>& tokens, u32 keyword);

// The identifiers a piece of code uses, also through the modules and functions it calls that
// the root code defines (followed through further calls).
HashSet<String> SCADNamesInUse(const Buffer<SCADToken>& code, const Buffer<SCADToken>& root);

}  // namespace Kavro
