/*
 * Checks text for well-formed UTF-8 and rebuilds it only when a bad byte turns up. ValidUTF8 first
 * scans for the first failing sequence. When there is none, it returns a copy. Otherwise it copies
 * the valid prefix and walks the rest, judging one sequence at a time with SequenceLength.
 */
#include "ValidUTF8.h"

namespace Kavro {
namespace {

// Appended in place of each single rejected byte.
constexpr StringView kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0.
u32 SequenceLength(StringView text, u32 i) {
    const auto byte = [&](u32 k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    u32 length = 0;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text fails: a 0xF0 lead with only 3 bytes left needs 4,
    // so this returns 0.
    if (text.size() - i < length) {
        return 0;
    }
    // Only the second byte has bounds that depend on the lead; for example, 0xE0 followed by 0x9F
    // fails because low is 0xA0.
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (u32 k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

String ValidUTF8(StringView text) {
    u32 i = 0;
    while (i < text.size()) {
        const u32 n = SequenceLength(text, i);
        if (n == 0) {
            break;
        }
        i += n;
    }
    if (i == text.size()) {
        return String(text);
    }
    String out;
    // Leaves room for one replacement, which is 3 bytes in place of 1; further replacements grow
    // the string.
    out.reserve(text.size() + 2);
    out.append(text.substr(0, i));
    while (i < text.size()) {
        const u32 n = SequenceLength(text, i);
        if (n == 0) {
            out.append(kReplacement);
            // Only one byte is skipped, so the bytes after a bad lead are tried again as possible
            // starts.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace Kavro
