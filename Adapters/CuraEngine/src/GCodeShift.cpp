#include "GCodeShift.h"

#include <charconv>
#include <string_view>

#include "Beadline/GCodeLineReader.h"

namespace Kavro {

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// As CuraEngine writes positions: micrometres, no trailing zeros.
std::string_view Coordinate(double value, char (&text)[64]) {
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3).ptr;
    while (end > text && end[-1] == '0') {
        --end;
    }
    if (end > text && end[-1] == '.') {
        --end;
    }
    const std::string_view out(text, size_t(end - text));
    return out == "-0" ? std::string_view("0") : out;
}

}  // namespace

void ShiftMove(std::string& line, double dx, double dy) {
    // G0 to G3 as the command ("G1X5" too, not G10 or G28).
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || (line[i] != 'G' && line[i] != 'g')) {
        return;
    }
    ++i;
    while (i < line.size() && line[i] == '0' && i + 1 < line.size() && line[i + 1] >= '0' &&
           line[i + 1] <= '9') {
        ++i;  // "G01"
    }
    if (i >= line.size() || line[i] < '0' || line[i] > '3' ||
        (i + 1 < line.size() && (IsNumberChar(line[i + 1])))) {
        return;
    }
    ++i;
    bool done_x = false, done_y = false;
    char text[64];
    while (i < line.size() && line[i] != ';' && line[i] != '*') {
        const char letter = line[i] & ~0x20;  // upper case
        size_t end = i + 1;
        while (end < line.size() && IsNumberChar(line[end])) {
            ++end;
        }
        double value = 0;
        const bool is_x = letter == 'X' && !done_x;
        const bool is_y = letter == 'Y' && !done_y;
        if ((is_x || is_y) && end > i + 1 &&
            ReadGCodeNumber(line.data() + i + 1, line.data() + end, value)) {
            const std::string_view moved = Coordinate(value + (is_x ? dx : dy), text);
            line.replace(i + 1, end - i - 1, moved);
            end = i + 1 + moved.size();
            (is_x ? done_x : done_y) = true;
        }
        i = end;
    }
}

void ShiftHeaderBound(std::string& line, double dx, double dy) {
    if (line.size() < 7 || line[0] != ';' || line[5] != ':') {
        return;
    }
    const std::string key = line.substr(1, 4);
    const bool x = key == "MINX" || key == "MAXX";
    if (!x && key != "MINY" && key != "MAXY") {
        return;
    }
    double value = 0;
    if (!ReadGCodeNumber(line.data() + 6, line.data() + line.size(), value)) {
        return;
    }
    char text[64];
    line.replace(6, std::string::npos, Coordinate(value + (x ? dx : dy), text));
}

}  // namespace Kavro
