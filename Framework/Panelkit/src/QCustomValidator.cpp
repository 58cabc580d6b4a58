/*
 * Validates and parses field text for three kinds: free text checked only against an optional
 * regex, whole numbers, and decimals optionally entered in a display unit. parseNumber is the
 * single path for numbers: it trims, strips a trailing unit symbol, applies the regex, parses,
 * converts from the display unit and checks the bounds. accepts and validate build on it. Because
 * validate never answers Invalid, typing is never blocked; rejected text is only reported.
 */
#include "Panelkit/QCustomValidator.h"

#include <cmath>
#include <limits>

#include "Panelkit/QtString.h"
#include "Plintor/StringStream.h"

namespace Kavro {

QCustomValidator::QCustomValidator(QObject* parent)
    : QValidator(parent),
      m_lower(std::numeric_limits<double>::quiet_NaN()),
      m_upper(std::numeric_limits<double>::quiet_NaN()) {}

void QCustomValidator::setRegex(StringView pattern) {
    m_regex.setPattern(ToQString(pattern));
}

void QCustomValidator::setBounds(double lower, double upper) {
    m_lower = lower;
    m_upper = upper;
    // Crossed bounds drop the upper one, leaving only the lower bound.
    if (!std::isnan(m_lower) && !std::isnan(m_upper) && m_upper < m_lower) {
        m_upper = std::numeric_limits<double>::quiet_NaN();
    }
}

bool QCustomValidator::inBounds(double value) const {
    // NaN bounds are open ends; a set bound allows a slack proportional to its own magnitude.
    if (!std::isnan(m_lower) && value < m_lower - kBoundTolerance * std::abs(m_lower)) {
        return false;
    }
    if (!std::isnan(m_upper) && value > m_upper + kBoundTolerance * std::abs(m_upper)) {
        return false;
    }
    return true;
}

std::optional<double> QCustomValidator::parseNumber(const QString& text) const {
    const String bytes = FromQString(text);
    StringView body = StringView(bytes).trimmed();
    // Only decimals strip the symbol: for example, "12.5 mm" with symbol "mm" becomes "12.5".
    if (m_kind == ValueKind::e_decimal && m_unit && !m_unit->symbol().empty() &&
        body.endsWith(m_unit->symbol())) {
        body = body.substr(0, body.size() - m_unit->symbol().size()).trimmed();
    }
    // An invalid or empty pattern checks nothing.
    if (m_regex.isValid() && !m_regex.pattern().isEmpty() &&
        !m_regex.match(ToQString(body)).hasMatch()) {
        return std::nullopt;
    }
    double value = 0.0;
    switch (m_kind) {
        case ValueKind::e_whole: {
            u32 whole = 0;
            if (!StringStream<u32>::fromString(body, whole)) {
                return std::nullopt;
            }
            value = whole;
            break;
        }
        case ValueKind::e_decimal: {
            if (!StringStream<double>::fromString(body, value) || !std::isfinite(value)) {
                return std::nullopt;
            }
            if (m_unit) {
                // Bounds are compared in stored units, after conversion from the display unit.
                value = m_unit->fromDisplayValue(value);
                if (!std::isfinite(value)) {
                    return std::nullopt;
                }
            }
            break;
        }
        case ValueKind::e_text:
            // Text has no number, so parsing it always fails.
            return std::nullopt;
    }
    if (!inBounds(value)) {
        return std::nullopt;
    }
    return value;
}

bool QCustomValidator::accepts(const QString& text) const {
    if (m_kind == ValueKind::e_text) {
        return !m_regex.isValid() || m_regex.pattern().isEmpty() || m_regex.match(text).hasMatch();
    }
    return parseNumber(text).has_value();
}

QValidator::State QCustomValidator::validate(QString& input, int&) const {
    // Never Invalid: rejected text stays editable as Intermediate, and the field marks it.
    return accepts(input) ? Acceptable : Intermediate;
}

}  // namespace Kavro
