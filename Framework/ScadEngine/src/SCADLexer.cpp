#include "ScadEngine/SCADLexer.h"

#include <array>

namespace Kavro {

namespace {

enum CharClass : u8 {
    c_other = 0,  // starts no token
    c_blank,
    c_newline,
    c_digit,
    c_letter,  // letters, "_" and "$"
    c_quote,
    c_slash,
    c_dot,
    c_punct,  // a one- or two-byte operator or bracket
};

constexpr std::array<u8, 256> MakeClasses() {
    std::array<u8, 256> t{};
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

constexpr std::array<u8, 256> kClasses = MakeClasses();

bool IsWordByte(u8 c) {
    return kClasses[c] == c_letter || kClasses[c] == c_digit;
}

struct Keyword {
    StringView word;
    u32 kind;
};

constexpr Keyword kKeywords[] = {
    {"module", SCADTokenKind::e_module},
    {"function", SCADTokenKind::e_function},
    {"if", SCADTokenKind::e_if},
    {"else", SCADTokenKind::e_else},
    {"for", SCADTokenKind::e_for},
    {"let", SCADTokenKind::e_let},
    {"each", SCADTokenKind::e_each},
    {"include", SCADTokenKind::e_include},
    {"use", SCADTokenKind::e_use},
    {"true", SCADTokenKind::e_true},
    {"false", SCADTokenKind::e_false},
    {"undef", SCADTokenKind::e_undef},
    {"intersection_for", SCADTokenKind::e_intersection_for},
};

u32 WordKind(const char* p, u32 n) {
    // Keywords are 2 to 16 bytes and start with one of few letters: most words leave at once.
    if (n < 2 || n > 16) {
        return SCADTokenKind::e_identifier;
    }
    switch (p[0]) {
        case 'm':
        case 'f':
        case 'i':
        case 'e':
        case 'l':
        case 'u':
        case 't':
            break;
        default:
            return SCADTokenKind::e_identifier;
    }
    const StringView word(p, n);
    for (const Keyword& k : kKeywords) {
        if (k.word == word) {
            return k.kind;
        }
    }
    return SCADTokenKind::e_identifier;
}

u32 PunctKind(char c, char next, u32& length) {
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

}  // namespace

SCADRawToken SCADScanner::next() noexcept {
    const char* const text = m_text.data();
    const u32 size = m_text.size();
    u32 pos = m_pos;
    for (;;) {
        // Blanks and newlines.
        while (pos < size) {
            const u8 cls = kClasses[static_cast<u8>(text[pos])];
            if (cls == c_blank) {
                ++pos;
            } else if (cls == c_newline) {
                ++pos;
                ++m_line;
                m_line_start = pos;
            } else {
                break;
            }
        }
        // A line comment: skipped, remembered.
        if (pos + 1 < size && text[pos] == '/' && text[pos + 1] == '/') {
            const u32 body = pos + 2;
            u32 stop = body;
            while (stop < size && text[stop] != '\n') {
                ++stop;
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
            pos = stop;
            continue;
        }
        break;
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

    const u8 c = static_cast<u8>(text[pos]);
    u32 end = pos + 1;
    token.text_start = pos;
    switch (kClasses[c]) {
        case c_letter: {
            while (end < size && IsWordByte(static_cast<u8>(text[end]))) {
                ++end;
            }
            token.kind = WordKind(text + pos, end - pos);
            token.text_end = end;
            break;
        }
        case c_dot:
            if (end >= size || kClasses[static_cast<u8>(text[end])] != c_digit) {
                token.kind = SCADTokenKind::e_dot;
                token.text_end = end;
                break;
            }
            [[fallthrough]];
        case c_digit: {
            end = pos;
            while (end < size && kClasses[static_cast<u8>(text[end])] == c_digit) {
                ++end;
            }
            if (end < size && text[end] == '.') {
                ++end;
                while (end < size && kClasses[static_cast<u8>(text[end])] == c_digit) {
                    ++end;
                }
            }
            if (end < size && (text[end] == 'e' || text[end] == 'E')) {
                u32 e = end + 1;
                if (e < size && (text[e] == '+' || text[e] == '-')) {
                    ++e;
                }
                if (e < size && kClasses[static_cast<u8>(text[e])] == c_digit) {
                    while (e < size && kClasses[static_cast<u8>(text[e])] == c_digit) {
                        ++e;
                    }
                    end = e;
                }
            }
            token.kind = SCADTokenKind::e_number;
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
            token.kind = PunctKind(static_cast<char>(c), end < size ? text[end] : '\0', length);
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

namespace {

// Kinds whose text says more than the kind: the others leave `text` empty.
bool KeepsText(u32 kind) {
    return kind <= SCADTokenKind::e_identifier || kind == SCADTokenKind::e_block_comment ||
           kind == SCADTokenKind::e_invalid;
}

}  // namespace

Buffer<SCADToken> SCADLexer::tokenize() const {
    // The list is allocated once: a short text (a line) takes a bound of its count, a long one
    // is counted first.
    u32 count = 1;
    if (m_text.size() < 4096) {
        count = m_text.size() / 2 + 2;
    } else {
        SCADScanner counter(m_text);
        while (counter.next().kind != SCADTokenKind::e_end) {
            ++count;
        }
    }
    Buffer<SCADToken> tokens;
    tokens.reserve(count);
    SCADScanner scanner(m_text, true);
    for (;;) {
        const SCADRawToken raw = scanner.next();
        if (raw.kind == SCADTokenKind::e_line_comment) {
            // The comment goes to the last token of its line (the one it follows).
            if (!tokens.empty() && tokens.back().line == raw.line) {
                tokens.back().comment =
                    m_text.substr(raw.text_start, raw.text_end - raw.text_start).trimmed();
            }
            continue;
        }
        SCADToken& token = tokens.emplace_back();
        token.kind = raw.kind;
        token.line = raw.line;
        token.column = raw.column;
        token.start = raw.start;
        token.end = raw.end;
        if (raw.text_end > raw.text_start && KeepsText(raw.kind)) {
            token.text.assign(m_text.substr(raw.text_start, raw.text_end - raw.text_start));
        }
        if (raw.kind == SCADTokenKind::e_end) {
            break;
        }
    }
    return tokens;
}

}  // namespace Kavro
