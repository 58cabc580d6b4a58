#pragma once

namespace Kavro {

// The backslash escapes that the text formats here share for control characters: "\n", "\r"
// and "\t".

// The escape letter of a control character ('\n' -> 'n'); 0 for any other character.
constexpr char ControlEscapeLetter(char c) noexcept {
    switch (c) {
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

// The control character an escape letter stands for ('n' -> '\n'); 0 for any other letter.
constexpr char ControlOfEscapeLetter(char letter) noexcept {
    switch (letter) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

}  // namespace Kavro
