/*
 * Turns the top of an openscad program's token list into grouped customizer options, and converts
 * values between openscad literal text and plain text. extractGroupedOptions walks statements up
 * to the first brace and takes each top-level "name = literal;" as an option. A "[Title]" block
 * comment picks the group for later options. The line comment the lexer attached to the semicolon
 * token is read by ApplyAnnotation as a step, a maximum length, a slider range or a dropdown list.
 * The SCADValue helpers parse numbers and vectors, unescape and quote strings the way openscad
 * reads them, and check that a text lexes as one name.
 */
#include "ScadEngine/SCADCustomizer.h"

#include <cmath>

#include "Plintor/ControlEscape.h"
#include "SCADLiteral.h"
#include "ScadEngine/SCADLexer.h"

namespace Kavro {

namespace K = SCADTokenKind;

namespace SCADValue {

bool ParseNumber(StringView text, double& out) {
    return GenericOption::ParseNumber(text, out);
}

String FormatNumber(double value) {
    return GenericOption::FormatNumber(value);
}

// Accepts only a bracketed, comma-separated list of numbers: "[1, 2]" gives {1, 2}, while "[]" and
// "[1,,2]" give false. On failure `out` may still hold the numbers read before the bad piece.
bool ParseVector(StringView text, Buffer<double>& out) {
    StringView t = text.trimmed();
    if (t.size() < 2 || t[0] != '[' || t.back() != ']') {
        return false;
    }
    t = t.substr(1, t.size() - 2);
    out.clear();
    // An empty vector is refused, so a vector option always has at least one component.
    if (t.trimmed().empty()) {
        return false;
    }
    u32 start = 0;
    for (;;) {
        const u32 comma = t.indexOf(',', start);
        const StringView piece =
            t.substr(start, comma == StringView::npos ? StringView::npos : comma - start);
        double value = 0;
        if (!ParseNumber(piece, value)) {
            return false;
        }
        out.push_back(value);
        if (comma == StringView::npos) {
            return true;
        }
        start = comma + 1;
    }
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The `count` hex digits at body[at], or -1.
i64 HexDigits(StringView body, u32 at, u32 count) {
    if (at + count > body.size()) {
        return -1;
    }
    i64 value = 0;
    for (u32 k = 0; k < count; ++k) {
        const int digit = HexValue(body[at + k]);
        if (digit < 0) {
            return -1;
        }
        // For example, "1F" gives 1 * 16 + 15 = 31.
        value = value * 16 + digit;
    }
    return value;
}

// A code point as UTF-8; as openscad, NUL, surrogates and values past U+10FFFF give a space.
void AppendCodePoint(String& out, i64 cp) {
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.append(' ');
    } else if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        // For example, U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

String UnescapeString(StringView body) {
    String out;
    out.reserve(body.size());
    for (u32 i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // A lone backslash as the last character is kept as it stands.
        if (c != '\\' || i + 1 >= body.size()) {
            out.append(c);
            continue;
        }
        const char e = body[++i];
        if (const char control = ControlOfEscapeLetter(e)) {
            out.append(control);
        } else if (e == '\n') {
            // A backslash at the end of a line joins the next one.
        } else if (e == 'x' && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7' &&
                   HexDigits(body, i + 1, 2) >= 0) {
            // "\x" takes exactly two hex digits, the first 0 to 7, so it reaches at most 0x7F;
            // "\x41" gives 'A'. A "\x" that fails this falls to the last branch and gives a plain
            // 'x'.
            AppendCodePoint(out, HexDigits(body, i + 1, 2));
            i += 2;
        } else if (e == 'u' && HexDigits(body, i + 1, 4) >= 0) {
            // `i` points at the escape letter, so the digits start at i + 1 and are skipped by
            // advancing `i` past them.
            AppendCodePoint(out, HexDigits(body, i + 1, 4));
            i += 4;
        } else if (e == 'U' && HexDigits(body, i + 1, 6) >= 0) {
            AppendCodePoint(out, HexDigits(body, i + 1, 6));
            i += 6;
        } else {
            out.append(e);  // any other escape is the character itself (quote, backslash, "q")
        }
    }
    return out;
}

// Builds a double-quoted openscad literal from `text`. It returns false on a NUL, and then `out`
// is left half built.
bool QuoteString(StringView text, String& out) {
    out.clear();
    out.reserve(text.size() + 2);
    out.append('"');
    for (char c : text) {
        if (c == '\0') {
            return false;  // openscad has no NUL in a string
        }
        // Characters with a letter escape are handled first, so only the rest of the control
        // characters reach the "\xHH" branch.
        if (const char letter = ControlEscapeLetter(c)) {
            out.append('\\');
            out.append(letter);
        } else if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (static_cast<u8>(c) < 0x20 || c == 0x7F) {
            // Other control characters as "\xHH", which openscad reads back.
            constexpr char kHex[] = "0123456789abcdef";
            // For example, byte 0x01 is written as "\x01" and 0x7F as "\x7f".
            out.append("\\x");
            out.append(kHex[static_cast<u8>(c) >> 4]);
            out.append(kHex[static_cast<u8>(c) & 0xF]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
    return true;
}

// The character check runs first and rules out any text with spaces or symbols. The lexer then
// settles the cases that character classes alone cannot decide.
bool IsIdentifier(StringView name) {
    // What openscad reads as one name: the lexer's rule ("2d_mode" is one, "2e5" is not).
    for (char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!word) {
            return false;
        }
    }
    if (name.empty()) {
        return false;
    }
    const Buffer<SCADToken> tokens = SCADLexer(name).tokenize();
    // Exactly one identifier token plus the end token, and that token covers the whole name.
    return tokens.size() == 2 && tokens[0].kind == SCADTokenKind::e_identifier &&
           tokens[0].end == name.size();
}

}  // namespace SCADValue

namespace {

// One item of a dropdown list: a number, a quoted string or a bare word, with an optional
// ":label".
bool ParseChoice(StringView item, GenericValueType type, GenericOptionChoice& out) {
    StringView value = item.trimmed();
    StringView label;
    // A label follows the last ":" outside quotes.
    bool quoted = false;
    u32 colon = StringView::npos;
    for (u32 i = 0; i < value.size(); ++i) {
        if (value[i] == '"') {
            quoted = !quoted;
        } else if (value[i] == ':' && !quoted) {
            // The last colon wins: `"a:b":Label` gives the value `"a:b"` and the label "Label".
            colon = i;
        }
    }
    if (colon != StringView::npos) {
        label = value.substr(colon + 1).trimmed();
        value = value.substr(0, colon).trimmed();
    }
    if (value.empty()) {
        return false;
    }
    // A quoted value is allowed only for string options, and it is unescaped as an openscad
    // string.
    if (value.size() >= 2 && value[0] == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        if (type != GenericValueType::e_string) {
            return false;
        }
        out.value = SCADValue::UnescapeString(value);
    } else if (type == GenericValueType::e_number) {
        double number = 0;
        if (!SCADValue::ParseNumber(value, number)) {
            return false;
        }
        // The number is kept as written ("5.0" stays "5.0"); parsing here only checks it.
        out.value = value;
    } else if (type == GenericValueType::e_string) {
        out.value = value;
    } else {
        return false;
    }
    // Quotes around a label are stripped, but the label is not unescaped.
    if (label.size() >= 2 && label[0] == '"' && label.back() == '"') {
        label = label.substr(1, label.size() - 2);
    }
    out.label = label;
    return true;
}

// Splits at commas outside quotes.
Buffer<StringView> SplitItems(StringView list) {
    Buffer<StringView> items;
    bool quoted = false;
    u32 start = 0;
    // `i` runs to size() inclusive so the last item is flushed. "a,b," gives "a", "b" and "", and
    // "" gives one empty item.
    for (u32 i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] == '"') {
            quoted = !quoted;
        }
        if (i == list.size() || (list[i] == ',' && !quoted)) {
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

// Applies the annotation after the ";" to the option. Unusable annotations leave a plain field.
void ApplyAnnotation(StringView comment, GenericOption& option) {
    const StringView a = comment.trimmed();
    if (a.empty()) {
        return;
    }
    const bool number_like = option.value_type == GenericValueType::e_number ||
                             option.value_type == GenericValueType::e_vector;
    if (a[0] != '[') {
        // A lone number: the step of a number, the maximum length of a text.
        double value = 0;
        // A number that does not parse, or is not positive, leaves the option unchanged.
        if (!SCADValue::ParseNumber(a, value) || value <= 0) {
            return;
        }
        if (number_like) {
            option.step = value;
        } else if (option.value_type == GenericValueType::e_string && value < 1e9) {
            option.max_length = u32(value);
        }
        return;
    }
    // The body ends at the first ']', and anything after it is ignored.
    const u32 close = a.indexOf(']');
    if (close == StringView::npos) {
        return;
    }
    const StringView body = a.substr(1, close - 1);
    const Buffer<StringView> items = SplitItems(body);
    // A single unquoted item on a number or vector option is first tried as a range.
    if (items.size() == 1 && number_like && !body.contains('"')) {
        // [min:max] or [min:step:max]
        double parts[3] = {0, 0, 0};
        u32 count = 0;
        u32 start = 0;
        for (;;) {
            const u32 colon = body.indexOf(':', start);
            const StringView piece =
                body.substr(start, colon == StringView::npos ? StringView::npos : colon - start);
            // A fourth part or a piece that does not parse sets count to 0, which ends the
            // annotation below.
            if (count == 3 || !SCADValue::ParseNumber(piece, parts[count])) {
                count = 0;
                break;
            }
            ++count;
            if (colon == StringView::npos) {
                break;
            }
            start = colon + 1;
        }
        // "[0:10]" gives min 0, step 1 and max 10, and "[0:0.5:10]" gives step 0.5. A range with
        // min >= max or step <= 0 still returns and leaves a plain field.
        if (count == 2 || count == 3) {
            const double min = parts[0];
            const double max = count == 2 ? parts[1] : parts[2];
            const double step = count == 2 ? 1.0 : parts[1];
            if (min < max && step > 0) {
                option.kind = option.value_type == GenericValueType::e_vector
                                  ? GenericOptionKind::e_vector
                                  : GenericOptionKind::e_slider;
                option.min = min;
                option.step = step;
                option.max = max;
            }
            return;
        }
        // Here count is 1 or 0. A single number on a number option goes on to become a dropdown;
        // on a vector option it reaches the type check below and stops there.
        if (count == 1 && option.value_type == GenericValueType::e_number) {
            // "[5]": a one-item dropdown.
        } else if (count != 1) {
            return;
        }
    }
    // Dropdowns exist only for number and string options.
    if (option.value_type != GenericValueType::e_number &&
        option.value_type != GenericValueType::e_string) {
        return;
    }
    Buffer<GenericOptionChoice> choices;
    for (StringView item : items) {
        GenericOptionChoice choice;
        // One item that does not parse drops the whole list, so "a,b," with its empty last item
        // gives no dropdown.
        if (!ParseChoice(item, option.value_type, choice)) {
            return;
        }
        choices.push_back(std::move(choice));
    }
    if (choices.empty()) {
        return;
    }
    option.kind = GenericOptionKind::e_dropdown;
    option.choices = std::move(choices);
}

// "[Title]" in a block comment's body, or empty.
bool GroupTitle(StringView body, StringView& title) {
    const StringView t = body.trimmed();
    if (t.size() < 2 || t[0] != '[' || t.back() != ']') {
        return false;
    }
    title = t.substr(1, t.size() - 2).trimmed();
    return true;
}

GenericOptionKind KindFor(GenericValueType type) {
    switch (type) {
        case GenericValueType::e_string:
            return GenericOptionKind::e_text;
        case GenericValueType::e_bool:
            return GenericOptionKind::e_checkbox;
        case GenericValueType::e_vector:
            return GenericOptionKind::e_vector;
        default:
            return GenericOptionKind::e_number;
    }
}

}  // namespace

// True only for the three resolution names that SpecialVariableFor maps.
bool SCADCustomizer::IsResolutionOption(StringView name) {
    return !SpecialVariableFor(name).empty();
}

StringView SCADCustomizer::SpecialVariableFor(StringView name) {
    if (name == "resolution_fn") {
        return "$fn";
    }
    if (name == "resolution_fa") {
        return "$fa";
    }
    if (name == "resolution_fs") {
        return "$fs";
    }
    return {};
}

Buffer<GenericOptionGroup> SCADCustomizer::extractGroupedOptions(const Buffer<SCADToken>& tokens) {
    Buffer<GenericOptionGroup> groups;
    String title("Parameters");
    bool hidden = false;
    u32 option_count = 0;
    // Finds a group by title or appends a new one, so groups keep the order their titles first
    // appear in.
    auto group_for = [&](StringView name) -> GenericOptionGroup& {
        for (GenericOptionGroup& group : groups) {
            if (group.title().view() == name) {
                return group;
            }
        }
        return groups.emplace_back(name, name);
    };

    // Semicolons inside parentheses or brackets do not end a statement.
    u32 depth = 0;  // parentheses and brackets
    bool statement_start = true;
    for (u32 i = 0; i < tokens.size(); ++i) {
        const SCADToken& token = tokens[i];
        const u32 kind = token.kind;
        // Any opening brace ends the scan, even inside brackets, so options come only from before
        // the first block.
        if (kind == K::e_end || kind == K::e_open_brace) {
            break;
        }
        if (kind == K::e_block_comment) {
            StringView name;
            // A title counts only at depth 0. It stays in force until the next title, and
            // everything under "Hidden" is unshown.
            if (depth == 0 && GroupTitle(token.text, name)) {
                hidden = name == "Hidden";
                title = name;
            }
            continue;
        }
        if (kind == K::e_open_paren || kind == K::e_open_bracket) {
            ++depth;
        } else if ((kind == K::e_close_paren || kind == K::e_close_bracket) && depth > 0) {
            --depth;
        }
        if (depth == 0 && kind == K::e_semicolon) {
            statement_start = true;
            continue;
        }
        if (!statement_start) {
            continue;
        }
        statement_start = false;
        // The list always ends with an e_end token, which breaks the loop, so an identifier is
        // never last and tokens[i + 1] exists.
        if (kind != K::e_identifier || token.text.empty() || token.text[0] == '$' ||
            tokens[i + 1].kind != K::e_assign) {
            continue;
        }
        SCADLiteral literal;
        // A result of 0 means the right side is not a plain literal (for example "a + 1"). The
        // statement is then skipped up to its depth-0 semicolon.
        const u32 semicolon = ReadSCADLiteral(tokens, i + 2, literal);
        if (semicolon == 0) {
            continue;
        }
        GenericOption option(token.text, KindFor(literal.type), literal.type, literal.value);
        option.shown = !hidden;
        // The lexer gives a line comment to the last token on its line, so an annotation must
        // follow the semicolon on the same line.
        ApplyAnnotation(tokens[semicolon].comment, option);
        GenericOptionGroup& group = group_for(title);
        // A later assignment of the same name wins, as in the language.
        group.addOption(option);
        ++option_count;
        // The loop's ++i then resumes just after the semicolon.
        i = semicolon;
        statement_start = true;
    }
    // Groups whose options all moved away are dropped; "Hidden" stays unshown.
    for (u32 g = groups.size(); g > 0; --g) {
        // Walking from the back means each erase shifts only entries that were already checked.
        if (groups[g - 1].empty()) {
            groups.erase(g - 1);
        }
    }
    // The resolution group is added only when the program has at least one option. Its defaults
    // "0", "12" and "2" are kept as number text.
    if (option_count > 0) {
        GenericOptionGroup& resolution = groups.emplace_back(kResolutionGroup, kResolutionGroup);
        resolution.addOption(GenericOption("resolution_fn", GenericOptionKind::e_number,
                                           GenericValueType::e_number, "0"));
        resolution.addOption(GenericOption("resolution_fa", GenericOptionKind::e_number,
                                           GenericValueType::e_number, "12"));
        resolution.addOption(GenericOption("resolution_fs", GenericOptionKind::e_number,
                                           GenericValueType::e_number, "2"));
    }
    return groups;
}

}  // namespace Kavro
