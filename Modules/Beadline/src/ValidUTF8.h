#pragma once

#include "Beadline/BeadlineExport.h"
#include "Plintor/String.h"
#include "Plintor/StringView.h"

namespace Kavro {

// The text with every byte that is not part of a well-formed UTF-8 sequence (stray
// continuation bytes, truncated or overlong sequences, surrogates, code points above
// U+10FFFF) replaced by U+FFFD. Valid text comes back unchanged. JSON text must be UTF-8:
// one stray byte in a stored value would make the whole document unreadable.
BEADLINE_EXPORT String ValidUTF8(StringView text);

}  // namespace Kavro
