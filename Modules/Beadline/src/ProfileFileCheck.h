#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// What is wrong with the text of a profile file, one phrase per problem, read by the rules of
// the INI reader: no value at all, lines that are not "key=value" (a file cut off), values of
// bound keys that are not of their field's kind. Empty when nothing is.
template <class Profile>
Buffer<String> ProfileFileProblems(StringView text);

}  // namespace Kavro
