#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// What is wrong with the text of a profile file, one phrase per problem, read by the rules of
// the INI reader: no value at all, lines that are not "key=value" (a file cut off), values of
// bound keys that are not of their field's kind (the value the reader keeps). At most five are
// named, then "N more such problems"; nothing is kept per line or per key beyond the profile's
// fields. Last, the keys the read did not keep (`dropped_keys`, the reader's count), which a
// save leaves out. Empty when nothing is wrong.
template <class Profile>
Buffer<String> ProfileFileProblems(StringView text, u32 dropped_keys);

}  // namespace Kavro
