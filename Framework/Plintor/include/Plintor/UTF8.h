#pragma once

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/StringView.h"

namespace Kavro {

// Length (1-4) of the well-formed UTF-8 sequence starting at byte `i` of `text`, or 0 when the
// byte starts none: a stray continuation byte, a truncated or overlong sequence, a surrogate or
// a code point above U+10FFFF.
PLINTOR_EXPORT u32 UTF8SequenceLength(StringView text, u32 i) noexcept;

// True when the whole text is well-formed UTF-8.
PLINTOR_EXPORT bool IsValidUTF8(StringView text) noexcept;

// The longest start of `text` of at most `max_bytes` bytes that splits no character: a cut
// that would fall inside a multi-byte sequence moves back to where it begins.
PLINTOR_EXPORT StringView UTF8Prefix(StringView text, u32 max_bytes) noexcept;

// The text with every byte that starts no well-formed sequence replaced by U+FFFD; valid text
// comes back unchanged.
PLINTOR_EXPORT String ToValidUTF8(StringView text);

// Appends `text` to `out` with the same replacement.
PLINTOR_EXPORT void AppendValidUTF8(String& out, StringView text);

// The text in UTF-8: well-formed UTF-8 comes back unchanged, any other text is read as Latin-1
// (as older tools write names), each byte one character. Like any String, throws
// std::length_error when the result would pass the String size limit.
PLINTOR_EXPORT String UTF8OrLatin1(StringView text);

}  // namespace Kavro
