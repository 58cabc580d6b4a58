#pragma once

#include <functional>

#include "Beadline/BeadlineExport.h"
#include "Plintor/StringView.h"
#include "Plintor/Types.h"

namespace Kavro {

// One G-code line split into words, read in place (nothing is allocated).
//
// - A word is a letter (either case) followed by its number: digits, "+", "-" and ".". Words
//   may follow each other without blanks ("G1X10Y5").
// - The first word is the command: its letter and its code (the number after the letter, so
//   "G1X10" is G with code 1). A leading line-number word ("N12") is skipped.
// - ";" starts the comment; "*" starts the checksum, which ends the words.
// - Only the first occurrence of a letter counts. A word without a number is absent; one whose
//   number is malformed, longer than kMaxWordLength characters or not finite is absent and
//   marked rejected.
// - Bytes that are neither letters, number characters nor blanks are skipped.
struct GCodeLine {
    static constexpr u32 kMaxWordLength = 64;
    // The most CompactGCodeLine keeps: the command, one word per letter and an unfinished
    // word, each a letter and at most kMaxWordLength + 1 number characters; ";" and "\r".
    static constexpr u32 kMaxCompactLength = 28 * (kMaxWordLength + 2) + 2;

    // Upper-case letter of the command word; 0 when the line has none (blank or only a
    // comment).
    char command = 0;
    // The command's number; false when it has none or it was rejected.
    bool has_code = false;
    double code = 0.0;
    // Bit (letter - 'A') of every word after the command that holds a usable number.
    u32 present = 0;
    // Bit of every word whose number was rejected (including the command's).
    u32 rejected = 0;
    // Text after the first ";" (without it), up to the end of the line.
    const char* comment = nullptr;
    u64 comment_size = 0;
    // Set when the cancellation callback stopped the reading of a very long line.
    bool cancelled = false;
    // Word values by letter; only those whose bit is in `present` are set.
    double values[26];

    bool has(char letter) const noexcept { return (present >> Index(letter)) & 1u; }
    // The word's value, or `fallback` when it is absent.
    double value(char letter, double fallback = 0.0) const noexcept {
        return has(letter) ? values[Index(letter)] : fallback;
    }
    bool hasComment() const noexcept { return comment != nullptr; }
    // The comment as a view (at most 4 GiB of it).
    StringView commentText() const noexcept {
        return comment ? StringView(comment,
                                    u32(comment_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : comment_size))
                       : StringView();
    }
    // A command such as G1 or M82: the letter matches and the code is that whole number.
    bool is(char letter, double number) const noexcept {
        return command == letter && has_code && code == number;
    }

    static constexpr u32 Index(char letter) noexcept {
        return u32((letter >= 'a' ? letter - 'a' : letter - 'A') & 31);
    }
};

// Reads the words of one line [begin, end) (without its line end; a "\r" there is a blank).
// Returns true when the line has a command. `cancelled`, when given, is asked every 16 MiB of a
// long line; when it answers true the reading stops, `line.cancelled` is set and false is
// returned.
BEADLINE_EXPORT bool ReadGCodeLine(const char* begin, const char* end, GCodeLine& line,
                                   const std::function<bool()>& cancelled = {});

// Shortens the start [begin, end) of a line that goes on after `end` to what can still count
// (in place; returns the new length, at most GCodeLine::kMaxCompactLength): the command, the
// first word of each letter after it and the word at `end`, which may go on, each cut after
// kMaxWordLength + 1 number characters (still too long); all after ";" or "*" becomes ";"; a
// "\r" at `end` stays, else a blank ends the words when something after them was left out. Reading
// the result followed by the rest of the line gives the same GCodeLine as reading the whole line,
// apart from the comment. `begin` must start a line, and [begin, end) must hold no "\r" but at `end
// - 1`.
BEADLINE_EXPORT u64 CompactGCodeLine(char* begin, char* end);

// Reads a G-code number [begin, end): optional sign, digits with at most one ".". False when
// the text is empty, malformed, longer than GCodeLine::kMaxWordLength or not finite.
BEADLINE_EXPORT bool ReadGCodeNumber(const char* begin, const char* end, double& value);

}  // namespace Kavro
