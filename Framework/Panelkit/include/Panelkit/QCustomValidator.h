#pragma once

#include <QRegularExpression>
#include <QValidator>
#include <optional>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/String.h"
#include "Plintor/Unit.h"

namespace Kavro {

// Checks the text of a QCustomLineEdit: a regular expression over the number (or the whole
// text), the value kind, and bounds given in stored units. Decimal text may end with the unit's
// own symbol ("0.2 mm", "45°"); it is read through the unit into the stored value.
//
// validate() never answers Invalid, so the user may type freely; text that is not acceptable is
// Intermediate, which the line edit marks and reverts when editing ends.
class PANELKIT_EXPORT QCustomValidator : public QValidator {
    Q_OBJECT
public:
    enum class ValueKind : u8 { e_text = 0, e_whole = 1, e_decimal = 2 };
    // Relative tolerance of the bounds test.
    static constexpr double kBoundTolerance = 1e-9;

    explicit QCustomValidator(QObject* parent = nullptr);

    // Empty: any text matches.
    void setRegex(StringView pattern);
    QString regex() const { return m_regex.pattern(); }
    void setValueKind(ValueKind kind) { m_kind = kind; }
    ValueKind valueKind() const { return m_kind; }
    // The display unit of decimal values; none: plain numbers.
    void setUnit(const std::optional<Unit>& unit) { m_unit = unit; }

    // Bounds in stored units; NaN leaves that side open. A range whose upper bound lies below
    // its lower bound keeps only the lower bound.
    void setBounds(double lower, double upper);
    void setLowerBound(double lower) { setBounds(lower, m_upper); }
    void setUpperBound(double upper) { setBounds(m_lower, upper); }
    double lowerBound() const { return m_lower; }
    double upperBound() const { return m_upper; }

    // The stored value of numeric text, or nothing when the text is refused (not matching, not
    // a finite number of the kind, or out of bounds).
    std::optional<double> parseNumber(const QString& text) const;
    bool accepts(const QString& text) const;

    State validate(QString& input, int& pos) const override;

private:
    bool inBounds(double value) const;

    QRegularExpression m_regex;
    ValueKind m_kind = ValueKind::e_text;
    std::optional<Unit> m_unit;
    double m_lower;
    double m_upper;
};

}  // namespace Kavro
