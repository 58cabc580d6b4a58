/*
 * Converts customizer values between SCAD tokens and the customizer's text form. ReadSCADLiteral
 * reads one literal from lexed tokens. It accepts a string, a boolean, a signed number or a
 * bracketed list of signed numbers, fills `out`, and returns the index of the ";" that must
 * follow. WriteSCADLiteral goes the other way: it checks a value's text against its type through
 * the SCADValue helpers and produces SCAD source text for it.
 */
#include "SCADLiteral.h"

#include "ScadEngine/SCADCustomizer.h"

namespace Kavro {

namespace K = SCADTokenKind;

u32 ReadSCADLiteral(const Buffer<SCADToken>& tokens, u32 first, SCADLiteral& out) {
    // Reads an optional "+" or "-" and then one number token, advancing `k` past both; "-" is kept
    // as a prefix of the text and "+" is dropped. For the tokens "-", "3.5" the text is "-3.5" and
    // `k` moves on by 2. On false, `k` may already be past a sign, but every caller then gives up
    // with 0.
    auto number_at = [&](u32& k, String& text) {
        bool negative = false;
        if (tokens[k].kind == K::e_minus || tokens[k].kind == K::e_plus) {
            negative = tokens[k].kind == K::e_minus;
            ++k;
        }
        if (tokens[k].kind != K::e_number) {
            return false;
        }
        text = negative ? String("-") : String();
        text.append(tokens[k].text);
        ++k;
        return true;
    };
    u32 k = first;
    const u32 kind = tokens[k].kind;
    if (kind == K::e_string) {
        out.type = GenericValueType::e_string;
        out.value = SCADValue::UnescapeString(tokens[k].text);
        ++k;
    } else if (kind == K::e_true || kind == K::e_false) {
        out.type = GenericValueType::e_bool;
        out.value = kind == K::e_true ? "true" : "false";
        ++k;
    } else if (kind == K::e_open_bracket) {
        ++k;
        String text("[");
        u32 count = 0;
        for (;;) {
            String number;
            if (!number_at(k, number)) {
                return 0;
            }
            if (count > 0) {
                text.append(", ");
            }
            text.append(number);
            // The fifth number fails the whole literal, so a list holds 1 to 4 numbers.
            if (++count > 4) {
                return 0;
            }
            if (tokens[k].kind == K::e_comma) {
                ++k;
                continue;
            }
            // Anything other than "," or "]" after a number, such as a nested list or a name,
            // rejects the list.
            if (tokens[k].kind != K::e_close_bracket) {
                return 0;
            }
            ++k;
            break;
        }
        text.append("]");
        out.type = GenericValueType::e_vector;
        out.value = std::move(text);
    } else {
        String number;
        if (!number_at(k, number)) {
            return 0;
        }
        out.type = GenericValueType::e_number;
        out.value = std::move(number);
    }
    // Zero doubles as the failure value; a literal that was read but is not followed directly by
    // ";" also yields 0.
    return tokens[k].kind == K::e_semicolon ? k : 0;
}

bool WriteSCADLiteral(GenericValueType type, StringView value, String& out) {
    out.clear();
    switch (type) {
        case GenericValueType::e_number: {
            double number = 0;
            // The number is parsed and formatted again, so the output is the number's normalised
            // text rather than the stored characters.
            if (!SCADValue::ParseNumber(value, number)) {
                return false;
            }
            out = SCADValue::FormatNumber(number);
            return true;
        }
        case GenericValueType::e_bool:
            // Only the exact lowercase words are accepted; "True" or "1" fail.
            if (value != "true" && value != "false") {
                return false;
            }
            out = value;
            return true;
        case GenericValueType::e_string:
            return SCADValue::QuoteString(value, out);
        case GenericValueType::e_vector: {
            Buffer<double> numbers;
            if (!SCADValue::ParseVector(value, numbers)) {
                return false;
            }
            out = "[";
            for (u32 k = 0; k < numbers.size(); ++k) {
                // The separator goes before every number but the first, giving "[a, b]".
                out.append(k ? ", " : "");
                out.append(SCADValue::FormatNumber(numbers[k]));
            }
            out.append("]");
            return true;
        }
    }
    // Reached for any type outside the four handled above.
    return false;
}

}  // namespace Kavro
