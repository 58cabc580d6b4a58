#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "Plintor/Buffer.h"
#include "Plintor/StringView.h"
#include "ScadEngine/SCADToken.h"
#include "ScadEngine/ScadEngineExport.h"

// Marks a function whose scanning loop should have the scanner's calls inlined into it.
#if defined(__GNUC__)
#define SCAD_SCANNING_LOOP [[gnu::flatten]]
#else
#define SCAD_SCANNING_LOOP
#endif

namespace Kavro {

// A token as the scanner finds it: offsets only, nothing allocated.
struct SCADRawToken {
    u32 kind = SCADTokenKind::e_end;
    u32 start = 0;
    u32 end = 0;
    u32 text_start = 0;  // the token's text: a string's or comment's body, else the token
    u32 text_end = 0;
    u32 line = 1;
    u32 column = 1;
};

// Details of the scanner below.
namespace SCADScanDetail {

enum CharClass : u8 {
    c_blank = 0,
    c_punct,  // a one- or two-byte operator or bracket
    c_other,  // starts no token
    c_newline,
    c_digit,
    c_letter,  // letters, "_" and "$"
    c_quote,
    c_slash,
    c_dot,
};

constexpr std::array<u8, 256> MakeClasses() {
    std::array<u8, 256> t{};
    t.fill(c_other);
    t[' '] = t['\t'] = t['\r'] = t['\f'] = t['\v'] = c_blank;
    t['\n'] = c_newline;
    for (int c = '0'; c <= '9'; ++c) {
        t[c] = c_digit;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        t[c] = c_letter;
        t[c - 'a' + 'A'] = c_letter;
    }
    t['_'] = t['$'] = c_letter;
    t['"'] = c_quote;
    t['/'] = c_slash;
    t['.'] = c_dot;
    for (char c : {'+', '-', '*', '%', '^', '!', '<', '>', '=', '&', '|',
                   '?', ':', ',', '(', ')', '{', '}', '[', ']', ';', '#'}) {
        t[static_cast<u8>(c)] = c_punct;
    }
    return t;
}

inline constexpr std::array<u8, 256> kClasses = MakeClasses();

// The class of a byte or UTF-16 unit: units from 0x80 start no token.
template <class Unit>
inline u8 ClassOf(Unit c) {
    if constexpr (sizeof(Unit) == 1) {
        return kClasses[static_cast<u8>(c)];
    } else {
        return kClasses[c < 0x80 ? c : 0x7F];  // DEL starts no token either
    }
}

template <class Unit>
inline bool IsWordUnit(Unit c) {
    const u8 cls = ClassOf(c);
    return cls == c_letter || cls == c_digit;
}

template <class Unit>
inline bool IsDigit(Unit c) {
    return ClassOf(c) == c_digit;
}

// Whether the `N - 1` units at `p` spell `word`.
template <class Unit, u32 N>
inline bool Spells(const Unit* p, const char (&word)[N]) {
    for (u32 i = 0; i + 1 < N; ++i) {
        if (p[i] != Unit(word[i])) {
            return false;
        }
    }
    return true;
}

// The keyword kind of the word [p, p + n), else e_identifier.
template <class Unit>
inline u32 WordKind(const Unit* p, u32 n) {
    namespace K = SCADTokenKind;
    switch (n) {
        case 2:
            return Spells(p, "if") ? K::e_if : K::e_identifier;
        case 3:
            return Spells(p, "for")   ? K::e_for
                   : Spells(p, "let") ? K::e_let
                   : Spells(p, "use") ? K::e_use
                                      : K::e_identifier;
        case 4:
            return Spells(p, "else")   ? K::e_else
                   : Spells(p, "each") ? K::e_each
                   : Spells(p, "true") ? K::e_true
                                       : K::e_identifier;
        case 5:
            return Spells(p, "false")   ? K::e_false
                   : Spells(p, "undef") ? K::e_undef
                                        : K::e_identifier;
        case 6:
            return Spells(p, "module") ? K::e_module : K::e_identifier;
        case 7:
            return Spells(p, "include") ? K::e_include : K::e_identifier;
        case 8:
            return Spells(p, "function") ? K::e_function : K::e_identifier;
        case 16:
            return Spells(p, "intersection_for") ? K::e_intersection_for : K::e_identifier;
        default:
            return K::e_identifier;
    }
}

inline u32 PunctKind(char c, char next, u32& length) {
    length = 1;
    auto two = [&](char second, u32 both, u32 one) {
        if (next == second) {
            length = 2;
            return both;
        }
        return one;
    };
    switch (c) {
        case '+':
            return SCADTokenKind::e_plus;
        case '-':
            return SCADTokenKind::e_minus;
        case '*':
            return SCADTokenKind::e_star;
        case '%':
            return SCADTokenKind::e_percent;
        case '^':
            return SCADTokenKind::e_caret;
        case '!':
            return two('=', SCADTokenKind::e_not_equal, SCADTokenKind::e_not);
        case '<':
            return two('=', SCADTokenKind::e_less_equal, SCADTokenKind::e_less);
        case '>':
            return two('=', SCADTokenKind::e_greater_equal, SCADTokenKind::e_greater);
        case '=':
            return two('=', SCADTokenKind::e_equal, SCADTokenKind::e_assign);
        case '&':
            return two('&', SCADTokenKind::e_and, SCADTokenKind::e_invalid);
        case '|':
            return two('|', SCADTokenKind::e_or, SCADTokenKind::e_invalid);
        case '?':
            return SCADTokenKind::e_question;
        case ':':
            return SCADTokenKind::e_colon;
        case ',':
            return SCADTokenKind::e_comma;
        case '(':
            return SCADTokenKind::e_open_paren;
        case ')':
            return SCADTokenKind::e_close_paren;
        case '{':
            return SCADTokenKind::e_open_brace;
        case '}':
            return SCADTokenKind::e_close_brace;
        case '[':
            return SCADTokenKind::e_open_bracket;
        case ']':
            return SCADTokenKind::e_close_bracket;
        case ';':
            return SCADTokenKind::e_semicolon;
        case '#':
            return SCADTokenKind::e_hash;
        default:
            return SCADTokenKind::e_invalid;
    }
}

}  // namespace SCADScanDetail

// The allocation-free scanning core: yields one token per call, skipping blanks and "//"
// comments (the last one skipped is reported, so a caller can attach it to its line). It reads
// bytes (UTF-8) or UTF-16 code units: a unit of 0x80 and above starts no token but may sit in
// strings and comments, so both give the same tokens at the same unit offsets.
template <class Unit>
class SCADBasicScanner {
public:
    // With `line_comments` a "//" comment comes back as a token of kind e_line_comment. With
    // `skip_punctuation` operators, brackets and bytes no token starts with are passed over
    // like blanks (for callers that only want words, numbers, strings and comments).
    SCADBasicScanner(const Unit* text, u32 size, bool line_comments = false,
                     bool skip_punctuation = false) noexcept
        : m_text(text),
          m_size(size),
          m_skip_upto(skip_punctuation ? SCADScanDetail::c_other : SCADScanDetail::c_blank),
          m_line_comments(line_comments) {}

    // The next token; after the end token it keeps returning the end token.
    SCADRawToken next() noexcept;

    // Goes on from offset `pos` between tokens, on line `line` that starts at `line_start`.
    void seek(u32 pos, u32 line, u32 line_start) noexcept {
        m_pos = pos;
        m_line = line;
        m_line_start = line_start;
    }

    // The last "//" comment skipped: [start, end) of its body (after the slashes) and its line;
    // `comment_line` is 0 before any.
    u32 comment_start = 0;
    u32 comment_end = 0;
    u32 comment_line = 0;

private:
    const Unit* m_text;
    u32 m_size;
    u32 m_pos = 0;
    u32 m_line = 1;
    u32 m_line_start = 0;
    u8 m_skip_upto;  // classes up to this one are passed over
    bool m_line_comments = false;
};

template <class Unit>
inline SCADRawToken SCADBasicScanner<Unit>::next() noexcept {
    using namespace SCADScanDetail;
    const Unit* const text = m_text;
    const u32 size = m_size;
    u32 pos = m_pos;
    // Blanks, newlines and line comments.
    for (; pos < size; ++pos) {
        const u8 cls = ClassOf(text[pos]);
        if (cls <= m_skip_upto) {
            continue;
        }
        if (cls == c_newline) {
            ++m_line;
            m_line_start = pos + 1;
            continue;
        }
        if (cls != c_slash || pos + 1 >= size || text[pos + 1] != '/') {
            break;
        }
        const u32 body = pos + 2;
        u32 stop = body;
        if constexpr (sizeof(Unit) == 1) {
            const void* newline = std::memchr(text + body, '\n', size - body);
            stop = newline ? u32(static_cast<const Unit*>(newline) - text) : size;
        } else {
            while (stop < size && text[stop] != '\n') {
                ++stop;
            }
        }
        comment_start = body;
        comment_end = stop;
        comment_line = m_line;
        if (m_line_comments) {
            SCADRawToken token;
            token.kind = SCADTokenKind::e_line_comment;
            token.start = pos;
            token.end = stop;
            token.text_start = body;
            token.text_end = stop;
            token.line = m_line;
            token.column = pos - m_line_start + 1;
            m_pos = stop;
            return token;
        }
        pos = stop - 1;  // the loop steps onto the newline
    }

    SCADRawToken token;
    token.start = pos;
    token.line = m_line;
    token.column = pos - m_line_start + 1;
    if (pos >= size) {
        token.kind = SCADTokenKind::e_end;
        token.end = token.text_start = token.text_end = size;
        m_pos = size;
        return token;
    }

    const Unit c = text[pos];
    u32 end = pos + 1;
    token.text_start = pos;
    switch (ClassOf(c)) {
        case c_letter: {
            while (end < size && IsWordUnit(text[end])) {
                ++end;
            }
            token.kind = WordKind(text + pos, end - pos);
            token.text_end = end;
            break;
        }
        case c_dot:
            if (end >= size || !IsDigit(text[end])) {
                token.kind = SCADTokenKind::e_dot;
                token.text_end = end;
                break;
            }
            [[fallthrough]];
        case c_digit: {
            end = pos;
            while (end < size && IsDigit(text[end])) {
                ++end;
            }
            if (end < size && text[end] == '.') {
                ++end;
                while (end < size && IsDigit(text[end])) {
                    ++end;
                }
            }
            if (end < size && (text[end] == 'e' || text[end] == 'E')) {
                u32 e = end + 1;
                if (e < size && (text[e] == '+' || text[e] == '-')) {
                    ++e;
                }
                if (e < size && IsDigit(text[e])) {
                    while (e < size && IsDigit(text[e])) {
                        ++e;
                    }
                    end = e;
                }
            }
            token.kind = SCADTokenKind::e_number;
            // As in openscad, the longer match wins: "2d_mode" and "1e" are names, "2e5" a
            // number.
            if (c != '.' && end < size && IsWordUnit(text[end]) && text[end] != '$') {
                u32 word = pos;
                while (word < size && IsWordUnit(text[word]) && text[word] != '$') {
                    ++word;
                }
                if (word > end) {
                    token.kind = SCADTokenKind::e_identifier;
                    end = word;
                }
            }
            token.text_end = end;
            break;
        }
        case c_quote: {
            token.kind = SCADTokenKind::e_string;
            token.text_start = end;
            while (end < size && text[end] != '"') {
                if (text[end] == '\\' && end + 1 < size) {
                    if (text[end + 1] == '\n') {
                        ++m_line;
                        m_line_start = end + 2;
                    }
                    end += 2;
                    continue;
                }
                if (text[end] == '\n') {
                    ++m_line;
                    m_line_start = end + 1;
                }
                ++end;
            }
            token.text_end = end < size ? end : size;
            end = end < size ? end + 1 : size;  // an unterminated string runs to the end
            break;
        }
        case c_slash: {
            if (end < size && text[end] == '*') {
                token.kind = SCADTokenKind::e_block_comment;
                token.text_start = pos + 2;
                u32 k = pos + 2;
                while (k + 1 < size && !(text[k] == '*' && text[k + 1] == '/')) {
                    if (text[k] == '\n') {
                        ++m_line;
                        m_line_start = k + 1;
                    }
                    ++k;
                }
                if (k + 1 < size) {
                    token.text_end = k;
                    end = k + 2;
                } else {  // unterminated: to the end
                    for (; k < size; ++k) {
                        if (text[k] == '\n') {
                            ++m_line;
                            m_line_start = k + 1;
                        }
                    }
                    token.text_end = size;
                    end = size;
                }
            } else {
                token.kind = SCADTokenKind::e_slash;
                token.text_end = end;
            }
            break;
        }
        case c_punct: {
            u32 length = 1;
            token.kind = PunctKind(static_cast<char>(c),
                                   end < size ? static_cast<char>(text[end]) : '\0', length);
            end = pos + length;
            token.text_end = end;
            break;
        }
        default:
            token.kind = SCADTokenKind::e_invalid;
            token.text_end = end;
            break;
    }
    token.end = end;
    m_pos = end;
    return token;
}

// The scanner over UTF-8 text.
class SCADScanner : public SCADBasicScanner<char> {
public:
    explicit SCADScanner(StringView text, bool line_comments = false) noexcept
        : SCADBasicScanner(text.data(), text.size(), line_comments) {}
};

// Lexes SCAD text into tokens in text order, the end token last.
class SCADENGINE_EXPORT SCADLexer {
public:
    explicit SCADLexer(StringView text) noexcept : m_text(text) {}
    // Lexes on up to `threads` threads (0: one per core); texts below 256 KB always on the
    // calling thread. The tokens do not depend on it.
    Buffer<SCADToken> tokenize(u32 threads = 0) const;

private:
    StringView m_text;
};

}  // namespace Kavro
