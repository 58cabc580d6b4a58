/*
 * Line edit for text, whole or decimal values that keeps the last accepted text and, for numbers,
 * a stored value, and commits typed text only when editing finishes. Typing marks the field dirty
 * and flags rejected input with a red frame. Enter, focus loss other than to a popup, or
 * CommitPendingEdits then parse the text through the QCustomValidator, store it and emit
 * editingFinishedSignal. Escape or rejected text restores the last accepted text instead. A unit
 * converts between stored and shown numbers, and its symbol is painted at the right inside a
 * reserved text margin rather than being part of the text.
 */
#include "Panelkit/QCustomLineEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>
#include <limits>
#include <vector>

#include "Panelkit/QtString.h"
#include "Plintor/StringStream.h"

namespace Kavro {

namespace {
// Pixels left on each side of the painted unit symbol.
constexpr int kSuffixGap = 4;
}  // namespace

QCustomLineEdit::QCustomLineEdit(QWidget* parent)
    : QLineEdit(parent),
      m_validator(new QCustomValidator(this)),
      m_value(std::numeric_limits<double>::quiet_NaN()) {
    connect(this, &QLineEdit::textEdited, this, &QCustomLineEdit::onTextEdited);
}

QCustomLineEdit::~QCustomLineEdit() = default;

void QCustomLineEdit::setTitle(const TranslatedString& title) {
    m_title = ToQString(title);
    setPlaceholderText(m_title);
    setAccessibleName(m_title);
}

void QCustomLineEdit::setValueKind(ValueKind kind) {
    m_validator->setValueKind(kind);
}

void QCustomLineEdit::updateInputMethodHints() {
    switch (valueKind()) {
        case ValueKind::e_whole:
            setInputMethodHints(Qt::ImhDigitsOnly);
            break;
        case ValueKind::e_decimal:
            setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            break;
        case ValueKind::e_text:
            setInputMethodHints(Qt::ImhNone);
            break;
    }
}

void QCustomLineEdit::setConstantUnit(const Unit& unit, u8 decimals) {
    // kUnitDecimals keeps the unit as given; any other count rebuilds it with the same name,
    // symbol, scale and offset but that many decimals.
    if (decimals == kUnitDecimals) {
        m_unit = unit;
    } else {
        m_unit = Unit(unit.name(), unit.symbol(), unit.scale(), unit.offset(), decimals);
    }
    m_validator->setUnit(m_unit);
    updateSuffixMargin();
    // Re-renders the stored number in the new unit, but never over text the user is still typing.
    if (!std::isnan(m_value) && !m_dirty) {
        showText(displayText(m_value));
    }
}

// Only the margin and later displays lose the unit; the text shown now is left as it is.
void QCustomLineEdit::clearConstantUnit() {
    m_unit.reset();
    m_validator->setUnit(m_unit);
    updateSuffixMargin();
}

void QCustomLineEdit::updateSuffixMargin() {
    // Reserves the symbol width plus a gap on each side: a 20-pixel symbol gives a 28-pixel right
    // margin, and no unit or an empty symbol gives none.
    const int width =
        m_unit && !m_unit->symbol().empty()
            ? fontMetrics().horizontalAdvance(ToQString(m_unit->symbol())) + 2 * kSuffixGap
            : 0;
    setTextMargins(0, 0, width, 0);
    update();
}

QString QCustomLineEdit::displayText(double stored) const {
    // With a unit, the unit formats the value, NaN included; the empty result for NaN below
    // applies only without a unit.
    if (m_unit) {
        return ToQString(m_unit->toNumberString(stored));
    }
    if (std::isnan(stored)) {
        return QString();
    }
    return ToQString(StringStream<double>::toString(stored));
}

void QCustomLineEdit::showText(const QString& text) {
    // Dirty and invalid are reset before setText; a programmatic setText does not emit textEdited,
    // so onTextEdited does not mark the field dirty again.
    m_dirty = false;
    m_invalid = false;
    setText(text);
    setModified(false);
    update();
}

void QCustomLineEdit::setUnitValue(double stored) {
    m_user_edited = false;
    m_value = stored;
    const QString text = displayText(stored);
    // The formatted text becomes the accepted text, so Escape later restores exactly this.
    m_accepted_text = FromQString(text);
    showText(text);
}

// With exact set, the stored value is returned; otherwise the shown text is parsed, falling back
// to the stored value when the validator rejects it.
double QCustomLineEdit::getUnitValue(bool exact) const {
    if (exact) {
        return m_value;
    }
    if (const auto shown = m_validator->parseNumber(QLineEdit::text())) {
        return *shown;
    }
    return m_value;
}

void QCustomLineEdit::setValue(StringView text) {
    m_user_edited = false;
    m_accepted_text = text;
    m_value = std::numeric_limits<double>::quiet_NaN();
    // Text fields keep NaN. Numeric fields try the validator first, which applies the regex, the
    // unit and the bounds.
    if (valueKind() != ValueKind::e_text) {
        if (const auto number = m_validator->parseNumber(ToQString(text))) {
            m_value = *number;
        } else if (valueKind() == ValueKind::e_decimal) {
            double plain = 0.0;
            StringStream<double>::fromString(text, plain);
            m_value = plain;  // out of bounds or not finite: kept and shown as it is
        }
    }
    showText(ToQString(text));
}

void QCustomLineEdit::CommitPendingEdits() {
    // A desktop that gives focus by pointer sends the keys to the window under the pointer without
    // making it the active one: there neither a click elsewhere nor Tab takes the focus from a
    // field, so every field of a shown window that holds typed text commits it.
    std::vector<QPointer<QCustomLineEdit>> pending;
    // Hidden windows are skipped; only fields whose own window is this one are taken, so a field
    // inside a nested top-level widget is collected once, under its own window.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        for (QCustomLineEdit* edit : window->findChildren<QCustomLineEdit*>()) {
            if (edit->m_dirty && edit->window() == window) {
                pending.emplace_back(edit);
            }
        }
    }
    // A commit runs the field's handlers, which may change or delete other fields.
    for (const QPointer<QCustomLineEdit>& edit : pending) {
        // The QPointer turns null when an earlier commit deleted this field, which is then
        // skipped.
        if (edit) {
            edit->commitPendingEdit();
        }
    }
}

bool QCustomLineEdit::hasUserFocus() const {
    // Focus alone does not count; the field must also hold typed, uncommitted text.
    return hasFocus() && m_dirty;
}

void QCustomLineEdit::onTextEdited(const QString& text) {
    m_dirty = true;
    const bool invalid = !m_validator->accepts(text);
    // Only a switch between valid and invalid updates the property and repaints, while
    // editedSignal fires on every edit.
    if (invalid != m_invalid) {
        m_invalid = invalid;
        setProperty("invalid", invalid);
        update();
    }
    emit editedSignal();
}

void QCustomLineEdit::revert() {
    showText(ToQString(m_accepted_text));
    // showText does not touch the invalid property, so revert clears it here.
    setProperty("invalid", false);
}

void QCustomLineEdit::finishEditing() {
    // Nothing typed since the last shown text, so Enter or focus loss does not emit
    // editingFinishedSignal again.
    if (!m_dirty) {
        return;
    }
    const QString typed = QLineEdit::text();
    if (!m_validator->accepts(typed)) {
        revert();
        return;
    }
    if (valueKind() == ValueKind::e_text) {
        m_accepted_text = FromQString(typed);
        m_value = std::numeric_limits<double>::quiet_NaN();
        showText(typed);
    } else {
        // accepts has just returned true, and for numeric kinds that means parseNumber has a
        // value.
        m_value = *m_validator->parseNumber(typed);
        if (valueKind() == ValueKind::e_decimal && m_unit) {
            // The number alone: the symbol is painted.
            const QString shown = displayText(m_value);
            m_accepted_text = FromQString(shown);
            showText(shown);
        } else {
            // Whole numbers and decimals without a unit keep the user's spelling, trimmed: for
            // example, " 2.50 " becomes "2.50".
            m_accepted_text = StringView(FromQString(typed)).trimmed();
            showText(ToQString(m_accepted_text));
        }
    }
    setProperty("invalid", false);
    m_user_edited = true;
    emit editingFinishedSignal();
}

void QCustomLineEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Enter commits and still passes on to QLineEdit, which then emits its own returnPressed
        // and editingFinished.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            finishEditing();
            break;
        case Qt::Key_Escape:
            // Escape is consumed only when it undoes typing; otherwise it passes on, for example
            // to close a dialog.
            if (m_dirty) {
                revert();
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
}

void QCustomLineEdit::focusOutEvent(QFocusEvent* event) {
    // Focus moving to a popup, such as the context menu, does not commit, so the typing survives
    // it.
    if (event->reason() != Qt::PopupFocusReason) {
        finishEditing();
    }
    QLineEdit::focusOutEvent(event);
}

void QCustomLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    // The symbol is not painted over an empty field, where the placeholder title shows instead.
    const bool suffix = m_unit && !m_unit->symbol().empty() && !QLineEdit::text().isEmpty();
    if (!suffix && !m_invalid) {
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    if (suffix) {
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        // Drawn right-aligned inside the margin reserved by updateSuffixMargin, one gap away from
        // the edge.
        painter.drawText(area.adjusted(0, 0, -kSuffixGap, 0), Qt::AlignRight | Qt::AlignVCenter,
                         ToQString(m_unit->symbol()));
    }
    if (m_invalid) {
        // A 2-pixel red frame just inside the edge marks text the validator rejects.
        painter.setPen(QPen(QColor(220, 40, 40), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

}  // namespace Kavro
