/*
 * Formats and parses quantities for display. A stored double goes through the unit's
 * toDisplayValue, is printed in fixed notation with the unit's decimal count, and then loses its
 * trailing zeros. toString adds the symbol. fromString strips the symbol and maps the parsed
 * number back through fromDisplayValue. UnitDefinitions hands out shared Unit constants, each
 * built on first use.
 */
#include "Plintor/Unit.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace Kavro {

String Unit::toNumberString(double stored) const {
    const double value = toDisplayValue(stored);
    // NaN gives empty text, and infinities give "inf" or "-inf" with no decimals.
    if (!std::isfinite(value)) {
        return std::isnan(value) ? String() : String(value > 0 ? "inf" : "-inf");
    }
    // Locale-independent: the program may run under a locale with a decimal comma.
    // Room for the largest double in fixed notation (309 digits) with a sign, the point and
    // up to 255 decimals.
    char buffer[640];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                      std::chars_format::fixed, int(m_decimals));
    // A failed conversion also gives empty text, which toString passes on without a symbol.
    if (result.ec != std::errc()) {
        return String();
    }
    String text(StringView(buffer, static_cast<u32>(result.ptr - buffer)));
    // Zeros are trimmed only after a decimal point, because with 0 decimals "100" must stay "100".
    // With 4 decimals, 12.5 prints as "12.5000" and ends as "12.5", and 3.0 ends as "3".
    if (text.indexOf('.') != StringView::npos) {
        u32 end = text.size();
        while (end > 0 && text[end - 1] == '0') {
            --end;
        }
        if (end > 0 && text[end - 1] == '.') {
            --end;
        }
        text.resize(end);
    }
    // A small negative value can round to "-0": with 2 decimals, -0.001 gives "-0.00", then "-0.",
    // then "-0", which is shown as "0".
    if (text == StringView("-0")) {
        text = "0";
    }
    return text;
}

String Unit::toString(double stored) const {
    String text = toNumberString(stored);
    // Empty number text, as for NaN, is returned without a symbol.
    if (text.empty() || m_symbol.empty()) {
        return text;
    }
    if (m_space) {
        text += ' ';
    }
    text += m_symbol;
    return text;
}

double Unit::fromString(StringView text) const {
    StringView body = text.trimmed();
    // Only a trailing symbol is removed. "12.5 mm" with symbol "mm" leaves the body "12.5".
    if (!m_symbol.empty() && body.endsWith(m_symbol)) {
        body = body.substr(0, body.size() - m_symbol.size()).trimmed();
    }
    // std::from_chars accepts no leading '+', so one is dropped here. A second sign right after it
    // is refused.
    if (!body.empty() && body[0] == '+') {
        body = body.substr(1);
        if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
            return std::nan("");  // "+-1" is not a number
        }
    }
    double value = 0.0;
    const char* end = body.data() + body.size();
    const auto result = std::from_chars(body.data(), end, value);
    // The whole body must be consumed, so "12.5x" or an empty body gives NaN, which callers can
    // test with std::isnan.
    if (body.empty() || result.ec != std::errc() || result.ptr != end) {
        return std::nan("");
    }
    return fromDisplayValue(value);
}

const Unit& UnitDefinitions::Millimeters() {
    // Each definition is a function-local static: it is built on the first call, initialized
    // thread-safely under C++11, and the same object is returned on every call.
    static const Unit unit("Millimeters", "mm", 1000.0, 0.0, 4);
    return unit;
}

const Unit& UnitDefinitions::MillimetersPerSecond() {
    static const Unit unit("Millimeters Per Second", "mm/s", 1000.0, 0.0, 3);
    return unit;
}

const Unit& UnitDefinitions::Percent() {
    static const Unit unit("Percent", "%", 100.0, 0.0, 2);
    return unit;
}

const Unit& UnitDefinitions::Degrees() {
    // 180/pi is the radians-to-degrees ratio.
    static const Unit unit("Degrees", "\xC2\xB0", 180.0 / std::numbers::pi, 0.0, 2, false);
    return unit;
}

const Unit& UnitDefinitions::Celsius() {
    // The literal is split so that C is not read as part of the preceding hex escape.
    static const Unit unit("Celsius",
                           "\xC2\xB0"
                           "C",
                           1.0, 0.0, 1);
    return unit;
}

}  // namespace Kavro
