/*
 * Provides the text conversions StringStream uses for numbers, booleans, strings and angles.
 * toString writes a value, fromString parses one after trimming spaces, tabs, CR and LF, and
 * getValidRegex gives a pattern for valid input. Parsing goes through std::from_chars, which takes
 * no leading '+', so the helpers strip one '+' first. Floats out of range become signed infinity
 * or zero; integers out of range fail.
 */
#include "Plintor/StringStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Kavro {

namespace {

StringView Trim(StringView text) {
    u32 start = 0;
    u32 end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

// For a decimal text out of range: true when it is too large rather than too small. The
// decimal exponent of the first significant digit decides, not the exponent's sign alone
// ("1000...0e-5" with hundreds of digits is still huge).
bool Overflows(StringView t) {
    u32 i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        ++i;
    }
    // Worked through: "0.05" gives magnitude -1 (0.5 x 10^-1) and "250" gives 3 (0.25 x 10^3).
    // Zeros after the point and before the first significant digit lower it; digits before the
    // point raise it.
    i64 magnitude = 0;  // value = 0.ddd x 10^magnitude
    bool significant = false;
    bool fraction = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        if (!significant && c == '0') {
            magnitude -= fraction ? 1 : 0;
            continue;
        }
        significant = true;
        magnitude += fraction ? 0 : 1;
    }
    i64 exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
            ++i;
        }
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            // The exponent is clamped at 2^40, so long digit strings cannot overflow i64.
            exponent = std::min<i64>(exponent * 10 + (t[i] - '0'), i64(1) << 40);
        }
        exponent = negative ? -exponent : exponent;
    }
    // A sum above zero means the value is at least 1, which for an out-of-range text means too
    // large.
    return magnitude + exponent > 0;
}

template <class F>
bool ParseFloat(StringView text, F& value) {
    StringView t = Trim(text);
    if (!t.empty() && t[0] == '+') {
        t = t.substr(1);
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
            value = std::numeric_limits<F>::quiet_NaN();
            return false;
        }
    }
    F parsed = 0;
    const auto result = std::from_chars(t.begin(), t.end(), parsed);
    if (t.empty() || result.ec == std::errc::invalid_argument || result.ptr != t.end()) {
        value = std::numeric_limits<F>::quiet_NaN();
        return false;
    }
    // On out of range, from_chars leaves parsed untouched, so the result is chosen here: "-1e999"
    // gives minus infinity and "1e-999" gives 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, keeping the sign.
        const bool negative = t[0] == '-';
        parsed = Overflows(t) ? std::numeric_limits<F>::infinity() : F(0);
        if (negative) {
            parsed = -parsed;
        }
    }
    value = parsed;
    return true;
}

template <class F>
void FloatToString(String& out, F value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    out.append(StringView(text, static_cast<u32>(result.ptr - text)));
}

template <class U>
bool ParseUnsigned(StringView text, U& value) {
    StringView t = Trim(text);
    if (!t.empty() && t[0] == '+') {
        t = t.substr(1);
    }
    if (t.empty() || t[0] < '0' || t[0] > '9') {
        return false;
    }
    U parsed = 0;
    const auto result = std::from_chars(t.begin(), t.end(), parsed);
    if (result.ec != std::errc() || result.ptr != t.end()) {
        return false;
    }
    value = parsed;
    return true;
}

template <class I>
bool ParseSigned(StringView text, I& value) {
    StringView t = Trim(text);
    if (!t.empty() && t[0] == '+') {
        t = t.substr(1);
        if (!t.empty() && t[0] == '-') {
            return false;
        }
    }
    I parsed = 0;
    const auto result = std::from_chars(t.begin(), t.end(), parsed);
    if (t.empty() || result.ec != std::errc() || result.ptr != t.end()) {
        return false;
    }
    value = parsed;
    return true;
}

template <class N>
void IntegerToString(String& out, N value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    out.append(StringView(text, static_cast<u32>(result.ptr - text)));
}

// Optional sign, then digits with an optional fraction or a fraction alone, then an optional
// exponent, with whitespace allowed around it all.
constexpr StringView kRealRegex = R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$)";
constexpr StringView kUnsignedRegex = R"(^\s*\+?\d+\s*$)";
constexpr StringView kSignedRegex = R"(^\s*[+-]?\d+\s*$)";

}  // namespace

void StringStream<double>::toString(String& out, const double& value) {
    FloatToString(out, value);
}
bool StringStream<double>::fromString(StringView text, double& value) {
    return ParseFloat(text, value);
}
StringView StringStream<double>::getValidRegex() {
    return kRealRegex;
}
void StringStream<double>::toDisplayString(const double& value, TranslatedString& out) {
    out = TranslatedString::DirectString(toString(value));
}

void StringStream<float>::toString(String& out, const float& value) {
    FloatToString(out, value);
}
bool StringStream<float>::fromString(StringView text, float& value) {
    return ParseFloat(text, value);
}
StringView StringStream<float>::getValidRegex() {
    return kRealRegex;
}

void StringStream<u32>::toString(String& out, const u32& value) {
    IntegerToString(out, value);
}
bool StringStream<u32>::fromString(StringView text, u32& value) {
    return ParseUnsigned(text, value);
}
StringView StringStream<u32>::getValidRegex() {
    return kUnsignedRegex;
}
void StringStream<u32>::toDisplayString(const u32& value, TranslatedString& out) {
    out = TranslatedString::DirectString(toString(value));
}

void StringStream<u64>::toString(String& out, const u64& value) {
    IntegerToString(out, value);
}
bool StringStream<u64>::fromString(StringView text, u64& value) {
    return ParseUnsigned(text, value);
}
StringView StringStream<u64>::getValidRegex() {
    return kUnsignedRegex;
}

void StringStream<u8>::toString(String& out, const u8& value) {
    IntegerToString(out, value);
}
bool StringStream<u8>::fromString(StringView text, u8& value) {
    return ParseUnsigned(text, value);
}
StringView StringStream<u8>::getValidRegex() {
    return kUnsignedRegex;
}

void StringStream<i32>::toString(String& out, const i32& value) {
    IntegerToString(out, value);
}
bool StringStream<i32>::fromString(StringView text, i32& value) {
    return ParseSigned(text, value);
}
StringView StringStream<i32>::getValidRegex() {
    return kSignedRegex;
}
void StringStream<i32>::toDisplayString(const i32& value, TranslatedString& out) {
    out = TranslatedString::DirectString(toString(value));
}

void StringStream<i64>::toString(String& out, const i64& value) {
    IntegerToString(out, value);
}
bool StringStream<i64>::fromString(StringView text, i64& value) {
    return ParseSigned(text, value);
}
StringView StringStream<i64>::getValidRegex() {
    return kSignedRegex;
}

void StringStream<bool>::toString(String& out, const bool& value) {
    out.append(value ? "true" : "false");
}
bool StringStream<bool>::fromString(StringView text, bool& value) {
    const StringView t = Trim(text);
    // Compared with ASCII case ignored after trimming, so " YES " reads as true.
    for (StringView yes : {"true", "yes", "on", "1"}) {
        if (t.equalsIgnoreCase(yes)) {
            value = true;
            return true;
        }
    }
    for (StringView no : {"false", "no", "off", "0"}) {
        if (t.equalsIgnoreCase(no)) {
            value = false;
            return true;
        }
    }
    return false;
}
StringView StringStream<bool>::getValidRegex() {
    return R"((?i)^\s*(true|false|yes|no|on|off|1|0)\s*$)";
}
void StringStream<bool>::toDisplayString(const bool& value, TranslatedString& out) {
    // The display text is translated, unlike toString's fixed "true" and "false".
    out = value ? TR("True") : TR("False");
}

StringView StringStream<String>::getValidRegex() {
    return R"(^[\s\S]*$)";
}

// Converts internal units to degrees at 32768 units per 180 degrees, so internal 16384 prints as
// 90.
void StringStream<Angle<double>>::toString(String& out, const Angle<double>& value) {
    FloatToString(out, value.internal() * (1.0 / 32768.0) * 180.0);
}
bool StringStream<Angle<double>>::fromString(StringView text, Angle<double>& value) {
    double degrees = 0;
    if (!ParseFloat(text, degrees)) {
        return false;
    }
    // The inverse conversion: 45 degrees becomes 8192 internal units.
    value = Angle<double>::FromInternal(degrees / 180.0 * 32768.0);
    return true;
}
StringView StringStream<Angle<double>>::getValidRegex() {
    return kRealRegex;
}

}  // namespace Kavro
