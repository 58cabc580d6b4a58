#include "GCodeShift.h"

#include <charconv>
#include <cmath>

#include "Beadline/GCodeLineReader.h"

namespace Kavro {

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

bool IsLetter(char c) {
    const char lower = char(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

// `value` as CuraEngine writes positions (micrometres, no trailing zeros); false when the text
// would not be a number the G-code reader reads.
bool Coordinate(double value, std::string& out) {
    if (!std::isfinite(value)) {
        return false;
    }
    char text[400];  // the largest double in fixed notation with three decimals fits
    const auto [end_ptr, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    if (error != std::errc()) {
        return false;
    }
    const char* end = end_ptr;
    while (end > text && end[-1] == '0') {
        --end;
    }
    if (end > text && end[-1] == '.') {
        --end;
    }
    double check = 0;
    if (!ReadGCodeNumber(text, end, check)) {
        return false;
    }
    out.assign(text, size_t(end - text));
    if (out == "-0") {
        out = "0";
    }
    return true;
}

// The number of one word: [begin, end) in the line.
struct Word {
    size_t begin = 0, end = 0;
    double value = 0;
    bool usable = false;
    bool found = false;
};

}  // namespace

bool ShiftMove(std::string& line, double dx, double dy) {
    // The words as ReadGCodeLine takes them: letters with the run of number characters after
    // them, other bytes skipped, ";" and "*" end the words, a line number before the command is
    // skipped, only the first word of each letter counts.
    Word axes[2];  // X, Y
    bool command = false;
    u32 seen = 0;
    size_t i = 0;
    while (i < line.size() && line[i] != ';' && line[i] != '*') {
        if (!IsLetter(line[i])) {
            ++i;
            continue;
        }
        const char letter = char(line[i] & ~0x20);
        size_t end = i + 1;
        while (end < line.size() && IsNumberChar(line[end])) {
            ++end;
        }
        Word word;
        word.begin = i + 1;
        word.end = end;
        word.found = end > i + 1;
        word.usable = word.found &&
                      ReadGCodeNumber(line.data() + word.begin, line.data() + word.end, word.value);
        i = end;
        if (!command) {
            if (letter == 'N' && word.found) {
                continue;
            }
            command = true;
            const double code = word.value;
            if (letter != 'G' || !word.usable ||
                (code != 0 && code != 1 && code != 2 && code != 3 && code != 92)) {
                return true;  // not a position
            }
            continue;
        }
        const u32 bit = 1u << (letter - 'A');
        if (seen & bit) {
            continue;
        }
        seen |= bit;
        if ((letter == 'X' || letter == 'Y') && word.found) {
            axes[letter == 'X' ? 0 : 1] = word;
        }
    }

    // Every word first, so that a failure leaves the line as it was.
    const double shift[2] = {dx, dy};
    std::string moved[2];
    for (u32 axis = 0; axis < 2; ++axis) {
        const Word& word = axes[axis];
        if (!word.found || shift[axis] == 0) {
            continue;
        }
        if (!word.usable || !Coordinate(word.value + shift[axis], moved[axis])) {
            return false;
        }
    }
    // The later word first keeps the earlier one's place.
    const u32 order[2] = {axes[0].begin > axes[1].begin ? 0u : 1u,
                          axes[0].begin > axes[1].begin ? 1u : 0u};
    for (u32 axis : order) {
        const Word& word = axes[axis];
        if (word.found && shift[axis] != 0) {
            line.replace(word.begin, word.end - word.begin, moved[axis]);
        }
    }
    return true;
}

int ReadHeaderBound(std::string_view line, double& value, bool& readable) {
    static constexpr std::string_view kKeys[4] = {";MINX:", ";MINY:", ";MAXX:", ";MAXY:"};
    for (int key = 0; key < 4; ++key) {
        if (!line.starts_with(kKeys[key])) {
            continue;
        }
        std::string_view number = line.substr(kKeys[key].size());
        const size_t first = number.find_first_not_of(" \t\r");
        number = first == std::string_view::npos ? std::string_view() : number.substr(first);
        number = number.substr(0, number.find_last_not_of(" \t\r") + 1);
        double read = 0;
        readable = ReadGCodeNumber(number.data(), number.data() + number.size(), read);
        if (readable) {
            value = read;
        }
        return key;
    }
    readable = false;
    return -1;
}

bool ShiftHeaderBound(std::string& line, double dx, double dy) {
    double value = 0;
    bool readable = false;
    const int key = ReadHeaderBound(line, value, readable);
    const double shift = key % 2 == 0 ? dx : dy;
    if (key < 0 || shift == 0) {
        return true;
    }
    std::string moved;
    if (!readable || !Coordinate(value + shift, moved)) {
        return false;
    }
    line.replace(6, std::string::npos, moved);
    return true;
}

}  // namespace Kavro
