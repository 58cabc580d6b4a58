/*
 * Parses G-code lines. ReadGCodeLine splits one line into its command letter and code, the first
 * value of each parameter letter and a comment, using ReadGCodeNumber for number words.
 * CompactGCodeLine rewrites a line in place, keeping the command and the first word of each letter
 * but not the comment text. Both line routines follow the same rules: a leading N with a number is
 * a line number, later repeats of a letter are ignored, and ';' or '*' ends the words.
 * ReadGCodeLine checks a cancel callback every 16 MiB on very long lines.
 */
#include "Beadline/GCodeLineReader.h"

#include "GCodeSimpleNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Kavro {
namespace {

// 16 × 2^20 bytes, that is 16 MiB, between cancellation checks.
constexpr u64 kCancelStride = u64(16) << 20;

inline bool IsNumberChar(char c) noexcept {
    return IsGCodeNumberChar(c);
}

inline bool IsLetter(char c) noexcept {
    // Setting bit 0x20 folds ASCII capitals onto lower case, so one range test covers both cases.
    const char lower = char(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

// Powers of ten that doubles hold exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// The fast path builds an integer mantissa and divides once by a power of ten. For example,
// "-12.50" gives mantissa 1250 with two fraction digits, so 1250 / 100 = 12.5, which is then
// negated. Longer numbers go to std::from_chars, and the digit loop refuses any other character it
// reaches.
bool ReadGCodeNumber(const char* begin, const char* end, double& value) {
    if (begin >= end || u64(end - begin) > GCodeLine::kMaxWordLength) {
        return false;
    }
    const char* p = begin;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    u64 mantissa = 0;
    u32 digits = 0;
    u32 fraction = 0;
    bool dot = false;
    for (const char* q = p; q < end; ++q) {
        const char c = *q;
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + u64(c - '0');
            ++digits;
            fraction += dot ? 1u : 0u;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;  // a second sign or a second dot
        }
        // A 20th digit may already have overflowed mantissa, so the slow path parses again from p.
        if (digits > 19) {
            break;  // the slow path below reads it
        }
    }
    if (digits == 0) {
        return false;
    }
    // Every integer up to 2^53 is exact in a double, and 10^22 is the largest power in kPow10.
    if (digits <= 19 && mantissa <= (u64(1) << 53) && fraction <= 22) {
        // Both operands are exact, so one division rounds correctly.
        const double v = double(mantissa) / kPow10[fraction];
        value = negative ? -v : v;
        return true;
    }
    double v = 0.0;
    // p is already past the sign, because from_chars does not take a leading '+'. The sign is
    // applied afterwards, and the whole rest of the word must parse to a finite value.
    const auto result = std::from_chars(p, end, v);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v)) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

// Writes the result into the same buffer from the front and returns its new length. Non-letter
// bytes between words are dropped, a comment or checksum becomes a single ';', and a trailing
// carriage return is kept.
u64 CompactGCodeLine(char* begin, char* end) {
    // One character past the longest accepted number, so a truncated overlong number stays
    // overlong and ReadGCodeNumber still refuses it.
    constexpr u64 kKeptNumber = GCodeLine::kMaxWordLength + 1;
    const bool trailing_cr = begin < end && end[-1] == '\r';
    const char* stop = trailing_cr ? end - 1 : end;
    char* out = begin;
    bool command = false;
    bool open_end = false;  // the output ends with a word that may go on, or with ";"
    u32 seen = 0;
    for (const char* p = begin; p < stop;) {
        const char c = *p;
        if (c == ';' || c == '*') {
            *out++ = ';';
            open_end = true;
            break;
        }
        if (!IsLetter(c)) {
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (q < stop && IsNumberChar(*q)) {
            ++q;
        }
        // A word that touches the buffer's end may continue in later data, so it is kept even when
        // its letter repeats.
        bool keep = q == end;  // the word may go on
        if (!command) {
            // A line number before the command is skipped when read.
            if (char(c & ~0x20) != 'N' || q == p + 1) {
                command = true;
                keep = true;
            }
        } else {
            const u32 bit = 1u << GCodeLine::Index(c);
            // Only the first word of each parameter letter is kept, matching ReadGCodeLine's rule
            // that the first one wins.
            keep = keep || !(seen & bit);
            seen |= bit;
        }
        if (keep) {
            const u64 size = 1 + std::min<u64>(u64(q - p - 1), kKeptNumber);
            std::memmove(out, p, size);
            out += size;
        }
        open_end = q == end;
        p = q;
    }
    if (trailing_cr) {
        *out++ = '\r';
    } else if (!open_end && out > begin) {
        // Bytes were left out after the last word: number characters that follow must not
        // join it.
        *out++ = ' ';
    }
    return u64(out - begin);
}

// comment points into the input, so it is valid only while that buffer lives. Returns true when a
// command letter was found; cancelling returns false with line.cancelled set.
bool ReadGCodeLine(const char* begin, const char* end, GCodeLine& line,
                   const std::function<bool()>& cancelled) {
    line.command = 0;
    line.has_code = false;
    line.code = 0.0;
    line.present = 0;
    line.rejected = 0;
    line.comment = nullptr;
    line.comment_size = 0;
    line.cancelled = false;

    // Checks run only on lines of at least kCancelStride bytes and at most once per stride, so
    // short lines never call the callback.
    const char* next_check = begin + kCancelStride;
    auto stop = [&](const char* at) {
        if (at < next_check || end - begin < i64(kCancelStride)) {
            return false;
        }
        next_check = at + kCancelStride;
        if (cancelled && cancelled()) {
            line.cancelled = true;
            return true;
        }
        return false;
    };

    u32 seen = 0;
    const char* p = begin;
    while (p < end) {
        if (stop(p)) {
            return false;
        }
        const char c = *p;
        if (c == ';') {
            line.comment = p + 1;
            line.comment_size = u64(end - p - 1);
            break;
        }
        if (c == '*') {
            // The checksum ends the words; a comment may still follow it.
            if (const void* semicolon = std::memchr(p, ';', size_t(end - p))) {
                line.comment = static_cast<const char*>(semicolon) + 1;
                line.comment_size = u64(end - line.comment);
            }
            break;
        }
        if (!IsLetter(c)) {
            ++p;
            continue;
        }
        const char letter = char(c & ~0x20);
        const char* number = p + 1;
        double value = 0.0;
        bool has_number = true;
        bool usable = true;
        const char* q = number;
        // Simple numbers are read in one step. Others fall back to scanning at most kMaxWordLength
        // + 1 number characters, enough for ReadGCodeNumber to see that a word is too long.
        if (ReadSimpleGCodeNumber(number, end, value, q)) {
            p = q;
        } else {
            q = number;
            const char* limit = end - q > i64(GCodeLine::kMaxWordLength) + 1
                                    ? q + GCodeLine::kMaxWordLength + 1
                                    : end;
            while (q < limit && IsNumberChar(*q)) {
                ++q;
            }
            const char* number_end = q;
            while (q < end && IsNumberChar(*q)) {  // an overlong number: skipped in place
                if (stop(q)) {
                    return false;
                }
                ++q;
            }
            has_number = q > number;
            // A value is usable only when the whole run fit within the limit and parsed. A letter
            // with no number is neither present nor rejected.
            usable = has_number && number_end == q && ReadGCodeNumber(number, q, value);
            p = q;
        }
        if (line.command == 0) {
            // A leading N with a number is a line number; a bare N becomes the command.
            if (letter == 'N' && has_number) {
                continue;  // a line number
            }
            line.command = letter;
            if (usable) {
                line.has_code = true;
                line.code = value;
            } else if (has_number) {
                line.rejected |= 1u << GCodeLine::Index(letter);
            }
            continue;
        }
        const u32 bit = 1u << GCodeLine::Index(letter);
        // Later repeats of a letter are ignored, so on "G1 X5 X7" the first X decides the value.
        if (seen & bit) {
            continue;
        }
        seen |= bit;
        if (usable) {
            line.present |= bit;
            line.values[GCodeLine::Index(letter)] = value;
        } else if (has_number) {
            line.rejected |= bit;
        }
    }
    return line.command != 0;
}

}  // namespace Kavro
