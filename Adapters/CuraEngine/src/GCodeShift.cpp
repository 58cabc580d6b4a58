#include "GCodeShift.h"

#include <cmath>
#include <cstdio>

#include "Beadline/GCodeLineReader.h"

namespace Kavro {

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// As CuraEngine writes positions: micrometres, no trailing zeros.
std::string Coordinate(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out(text);
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

}  // namespace

void ShiftMove(std::string& line, double dx, double dy) {
    GCodeLine words;
    if (!ReadGCodeLine(line.data(), line.data() + line.size(), words) || words.command != 'G' ||
        !(words.is('G', 0) || words.is('G', 1) || words.is('G', 2) || words.is('G', 3)) ||
        !(words.has('X') || words.has('Y'))) {
        return;
    }
    bool done_x = false, done_y = false;
    size_t i = 0;
    // Past the command word.
    while (i < line.size() && line[i] != 'G' && line[i] != 'g') {
        ++i;
    }
    ++i;
    while (i < line.size() && IsNumberChar(line[i])) {
        ++i;
    }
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
            const std::string moved = Coordinate(value + (is_x ? dx : dy));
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
    line = line.substr(0, 6) + Coordinate(value + (x ? dx : dy));
}

}  // namespace Kavro
