#include "GCodeShift.h"

#include <charconv>
#include <cmath>

#include "Beadline/GCodeLineReader.h"

namespace Kavro {

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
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

// Where the number of the letter's first word starts, as the reader finds that word: the first
// occurrence of the letter (either case) before ";" or "*".
size_t FirstWordNumber(const std::string& line, char letter) {
    for (size_t i = 0; i < line.size() && line[i] != ';' && line[i] != '*'; ++i) {
        if ((line[i] & ~0x20) == letter) {
            return i + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

bool ShiftMove(std::string& line, double dx, double dy) {
    // The core's reader decides which words are positions and what they hold.
    GCodeLine words;
    ReadGCodeLine(line.data(), line.data() + line.size(), words);
    if (!words.is('G', 0) && !words.is('G', 1) && !words.is('G', 2) && !words.is('G', 3) &&
        !words.is('G', 92)) {
        return true;  // not a position
    }
    // Every word first, so that a failure leaves the line as it was.
    const char letters[2] = {'X', 'Y'};
    const double shift[2] = {dx, dy};
    std::string moved[2];
    size_t begin[2] = {std::string::npos, std::string::npos};
    for (u32 axis = 0; axis < 2; ++axis) {
        const u32 bit = 1u << GCodeLine::Index(letters[axis]);
        if (shift[axis] == 0 || !((words.present | words.rejected) & bit)) {
            continue;
        }
        if ((words.rejected & bit) ||
            !Coordinate(words.value(letters[axis]) + shift[axis], moved[axis])) {
            return false;
        }
        begin[axis] = FirstWordNumber(line, letters[axis]);
    }
    // The later word first keeps the earlier one's place (an absent word counts as last).
    const u32 later = begin[0] > begin[1] ? 0u : 1u;
    for (u32 axis : {later, 1u - later}) {
        if (begin[axis] != std::string::npos) {
            size_t end = begin[axis];
            while (end < line.size() && IsNumberChar(line[end])) {
                ++end;
            }
            line.replace(begin[axis], end - begin[axis], moved[axis]);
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
