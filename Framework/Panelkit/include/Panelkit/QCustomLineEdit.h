#pragma once

#include <QLineEdit>
#include <optional>

#include "Panelkit/PanelkitExport.h"
#include "Panelkit/QCustomValidator.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Unit.h"

namespace Kavro {

// A value field: text, a whole number or a decimal number with a constant display unit. The
// number is the text; the unit's symbol is painted as a suffix inside the field. Values pass in
// stored units (setUnitValue / getUnitValue) or as text (setValue / getValue).
//
// Text the validator refuses is marked while it is typed and reverted when editing ends (Return
// or focus leaving): no signal, the value stays. Until the user edits, the field gives back
// exactly the value code set, not its rounded display.
class PANELKIT_EXPORT QCustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using ValueKind = QCustomValidator::ValueKind;
    // setConstantUnit's decimals: the unit's own.
    static constexpr u8 kUnitDecimals = 255;

    explicit QCustomLineEdit(QWidget* parent = nullptr);
    ~QCustomLineEdit() override;

    void setTitle(const TranslatedString& title);
    QString title() const { return m_title; }

    QCustomValidator* customValidator() const { return m_validator; }
    void setValueKind(ValueKind kind);
    ValueKind valueKind() const { return m_validator->valueKind(); }
    // Input method hints that follow the value kind.
    void updateInputMethodHints();

    // The display unit; `decimals` 255 keeps the unit's own number of decimals.
    void setConstantUnit(const Unit& unit, u8 decimals = kUnitDecimals);
    void clearConstantUnit();
    bool hasConstantUnit() const { return m_unit.has_value(); }
    const std::optional<Unit>& constantUnit() const { return m_unit; }

    // A value in stored units, shown through the unit (NaN shows an empty field).
    void setUnitValue(double stored);
    // With `exact`, the value last set by code or accepted from the user; otherwise the value
    // the field shows (rounded to the display).
    double getUnitValue(bool exact = true) const;

    // Text as it stands; for number fields it must be acceptable to be kept.
    void setValue(StringView text);
    // The text last set by code or accepted from the user.
    String getValue() const { return m_accepted_text; }

    // Finishes a pending edit as Return does: accepted text is committed (editingFinishedSignal),
    // refused text reverted. Nothing happens without a pending edit.
    void commitPendingEdit() { finishEditing(); }
    // Commits the pending edit of every such field of a shown window, active or not: the
    // application's focus widget, and fields typed into without having it (a desktop that gives
    // focus by pointer).
    static void CommitPendingEdits();

    // True while the user is editing: the field has focus and holds typed, unfinished text.
    bool hasUserFocus() const;
    // True once the user finished an accepted edit, until code sets the value again.
    bool isUserEdited() const { return m_user_edited; }
    // True while the text typed so far would be refused.
    bool isMarkedInvalid() const { return m_invalid; }

signals:
    // The user finished an edit that was accepted.
    void editingFinishedSignal();
    // The user changed the text (every keystroke).
    void editedSignal();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onTextEdited(const QString& text);
    void finishEditing();
    void revert();
    QString displayText(double stored) const;
    void showText(const QString& text);
    void updateSuffixMargin();

    QCustomValidator* m_validator;
    QString m_title;
    std::optional<Unit> m_unit;
    double m_value;
    String m_accepted_text;
    bool m_dirty = false;
    bool m_invalid = false;
    bool m_user_edited = false;
};

}  // namespace Kavro
