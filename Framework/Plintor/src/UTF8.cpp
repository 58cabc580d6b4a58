/*
 * Checks, trims and repairs UTF-8, all built on UTF8SequenceLength, which measures one well-formed
 * sequence at a position or returns 0. IsValidUTF8 walks the text by those lengths.
 * AppendValidUTF8 copies valid runs and puts kReplacement in place of each bad byte. UTF8OrLatin1
 * re-encodes text that is not valid UTF-8 as Latin-1.
 */
#include "Plintor/UTF8.h"

#include <stdexcept>

namespace Kavro {

namespace {
constexpr StringView kReplacement = "\xEF\xBF\xBD";
}

// Returns 0 for a byte that cannot start a sequence (continuation bytes, C0, C1, F5 and above),
// for a sequence cut off by the end of the text, or for a bad continuation byte. The second byte's
// range excludes overlong forms, surrogates and values above U+10FFFF. i must be inside text.
u32 UTF8SequenceLength(StringView text, u32 i) noexcept {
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
    if (text.size() - i < length) {
        return 0;
    }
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

bool IsValidUTF8(StringView text) noexcept {
    for (u32 i = 0; i < text.size();) {
        const u32 n = UTF8SequenceLength(text, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

// Backs the cut off continuation bytes so no sequence is split. For "é" (C3 A9) with max_bytes 1,
// byte 1 is a continuation byte, so the prefix becomes empty.
StringView UTF8Prefix(StringView text, u32 max_bytes) noexcept {
    u32 kept = text.size() < max_bytes ? text.size() : max_bytes;
    while (kept > 0 && kept < text.size() &&
           (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return text.substr(0, kept);
}

// Each invalid byte becomes one kReplacement and scanning resumes at the next byte: "a", 0xFF, "b"
// becomes "a", kReplacement, "b".
void AppendValidUTF8(String& out, StringView text) {
    u32 run = 0;
    for (u32 i = 0; i < text.size();) {
        const u32 n = UTF8SequenceLength(text, i);
        if (n != 0) {
            i += n;
            continue;
        }
        out.append(text.substr(run, i - run));
        out.append(kReplacement);
        run = ++i;
    }
    out.append(text.substr(run));
}

String ToValidUTF8(StringView text) {
    String out;
    out.reserve(text.size());
    AppendValidUTF8(out, text);
    return out;
}

String UTF8OrLatin1(StringView text) {
    if (IsValidUTF8(text)) {
        return String(text);
    }
    // Each byte at 0x80 or above takes two bytes in UTF-8, so the output size is the input length
    // plus the count of such bytes.
    u64 size = text.size();
    for (const char c : text) {
        size += static_cast<unsigned char>(c) >> 7;
    }
    if (size > String::kMaxCapacity) {
        throw std::length_error("string size beyond 31 bits");
    }
    String out(static_cast<u32>(size), '\0');
    char* p = out.data();
    for (const char c : text) {
        // Latin-1 byte 0xE9 becomes C3 A9: its top two bits go into the lead byte and its low six
        // into the continuation byte.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            *p++ = c;
        } else {
            *p++ = static_cast<char>(0xC0 | (byte >> 6));
            *p++ = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

}  // namespace Kavro
