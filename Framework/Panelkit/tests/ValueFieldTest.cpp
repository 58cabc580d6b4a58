/*
 * Tests QCustomLineEdit, a line edit validated by kind, pattern, unit and bounds, through
 * simulated typing, Return and loss of focus. Accepted text is stored in base units and emits
 * editingFinishedSignal once. Refused text is marked invalid while it is typed, then reverted on
 * Return or on focus loss without the signal. Values set from code are kept exactly until the user
 * edits, and text fields take any string. QCustomValidator is also tested alone for how it keeps
 * its bounds and tolerance.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Panelkit/QCustomLineEdit.h"
#include "Plintor/StringStream.h"

namespace Kavro {
namespace {

using Kind = QCustomLineEdit::ValueKind;

// A field set up as the print dialog sets up its fields.
void SetUpField(QCustomLineEdit& edit, Kind kind, const Unit* unit, double low, double high) {
    edit.setValueKind(kind);
    switch (kind) {
        case Kind::e_whole:
            edit.customValidator()->setRegex(StringStream<u32>::getValidRegex());
            break;
        case Kind::e_decimal:
            edit.customValidator()->setRegex(StringStream<double>::getValidRegex());
            break;
        case Kind::e_text:
            edit.customValidator()->setRegex(StringStream<String>::getValidRegex());
            break;
    }
    if (unit) {
        edit.setConstantUnit(*unit, 255);
    }
    edit.customValidator()->setBounds(low, high);
    edit.updateInputMethodHints();
}

void Type(QCustomLineEdit& edit, const QString& text) {
    // Activates the window and focuses the field so the keys are handled as user typing, then
    // selects all and presses Backspace to clear the old text.
    QApplication::setActiveWindow(edit.window());
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Key events carrying the text: QTest::keyClicks knows ASCII keys only.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &press);
    }
}

TEST(QCustomLineEditTest, KindTimesInputTable) {
    const double nan = std::nan("");
    const Unit* mm = &UnitDefinitions::Millimeters();
    const Unit* deg = &UnitDefinitions::Degrees();
    const Unit* pct = &UnitDefinitions::Percent();
    struct Case {
        const char* name;
        Kind kind;
        const Unit* unit;
        double low, high;
        double start;
        const char* typed;
        bool accepted;
        double stored;  // stored value afterwards
    };
    // Bounds and stored values are in base units. For millimetres, typing 0.3 stores 0.0003, and
    // the bound 0.001 is 1 mm, so "1" is accepted at the bound and "1.5" is refused. Degrees store
    // radians: 45° is π/4, and 91 exceeds the 1.5708 upper bound. Percent stores a fraction, so 35
    // % is 0.35. A nan bound means no limit on that side, and refused rows keep the start value.
    const Case cases[] = {
        {"mm plain", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "0.3", true, 0.0003},
        {"mm own symbol", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "0.25 mm", true, 0.00025},
        {"mm other unit", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "2 cm", false, 0.0002},
        {"empty", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "", false, 0.0002},
        {"letters", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "abc", false, 0.0002},
        {"decimal comma", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "1,5", false, 0.0002},
        {"nan", Kind::e_decimal, mm, nan, nan, 0.0002, "nan", false, 0.0002},
        {"inf", Kind::e_decimal, mm, nan, nan, 0.0002, "inf", false, 0.0002},
        {"overflow", Kind::e_decimal, mm, nan, nan, 0.0002, "1e999", false, 0.0002},
        {"above bound", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "1.5", false, 0.0002},
        {"below bound", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "0.01", false, 0.0002},
        {"upper bound itself", Kind::e_decimal, mm, 0.00005, 0.001, 0.0002, "1", true, 0.001},
        {"degrees symbol", Kind::e_decimal, deg, 0.0, 1.5708, 0.5, "45°", true,
         45.0 * M_PI / 180.0},
        {"ninety degrees", Kind::e_decimal, deg, 0.0, 1.5708, 0.5, "90", true, M_PI / 2},
        {"past a quarter turn", Kind::e_decimal, deg, 0.0, 1.5708, 0.5, "91", false, 0.5},
        {"percent", Kind::e_decimal, pct, 0.0, 1.0, 0.2, "35 %", true, 0.35},
        {"no unit", Kind::e_decimal, nullptr, 0.0, 2.0, 0.0, "0.04", true, 0.04},
        {"whole", Kind::e_whole, nullptr, 1, 20, 2, "7", true, 7},
        {"whole fraction", Kind::e_whole, nullptr, 1, 20, 2, "2.5", false, 2},
        {"whole negative", Kind::e_whole, nullptr, 0, 50, 2, "-1", false, 2},
        {"whole exponent", Kind::e_whole, nullptr, 0, nan, 2, "1e3", false, 2},
        {"whole too large", Kind::e_whole, nullptr, 0, nan, 2, "4294967296", false, 2},
        {"whole above bound", Kind::e_whole, nullptr, 1, 20, 2, "21", false, 2},
    };
    for (const Case& c : cases) {
        QCustomLineEdit edit;
        SetUpField(edit, c.kind, c.unit, c.low, c.high);
        // Whole fields are set as text; decimal fields take a base-unit value that the field shows
        // in its own unit.
        if (c.kind == Kind::e_whole) {
            edit.setValue(StringStream<u32>::toString(u32(c.start)));
        } else {
            edit.setUnitValue(c.start);
        }
        edit.show();
        QSignalSpy finished(&edit, &QCustomLineEdit::editingFinishedSignal);
        Type(edit, QString::fromUtf8(c.typed));
        // Invalid text is flagged while the field keeps focus; Return then accepts or reverts it,
        // and either way clears the flag and ends user focus.
        EXPECT_EQ(edit.isMarkedInvalid(), !c.accepted) << c.name << ": marked while typed";
        EXPECT_TRUE(edit.hasUserFocus()) << c.name;
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(finished.count(), c.accepted ? 1 : 0) << c.name;
        EXPECT_FALSE(edit.isMarkedInvalid()) << c.name;
        EXPECT_FALSE(edit.hasUserFocus()) << c.name;
        if (c.kind == Kind::e_whole) {
            EXPECT_EQ(StringStream<u32>::fromString(edit.getValue()), u32(c.stored)) << c.name;
        } else {
            EXPECT_NEAR(edit.getUnitValue(true), c.stored, 1e-12) << c.name;
        }
        // The reverted text must match how the field shows the start value: formatted by the unit,
        // or plainly when there is none.
        if (!c.accepted) {
            const QString shown =
                c.kind == Kind::e_whole
                    ? QString::number(u32(c.start))
                    : QString::fromUtf8(c.unit ? c.unit->toNumberString(c.start)
                                               : StringStream<double>::toString(c.start));
            EXPECT_EQ(edit.text(), shown) << c.name << ": refused text is reverted";
        }
    }
}

TEST(QCustomLineEditTest, FocusLeavingFinishesOrReverts) {
    QWidget window;
    auto* edit = new QCustomLineEdit(&window);
    auto* other = new QCustomLineEdit(&window);
    SetUpField(*edit, Kind::e_decimal, &UnitDefinitions::Celsius(), 50, 350);
    edit->setUnitValue(215);
    window.show();
    QSignalSpy finished(edit, &QCustomLineEdit::editingFinishedSignal);
    Type(*edit, "999");
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Offscreen windows may not deliver focus changes; leave the field explicitly when needed.
    if (edit->hasFocus()) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &out);
    }
    // 999 is above the 350 bound, so leaving the field reverts it to 215 without the signal.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(edit->text(), "215");
    EXPECT_EQ(edit->getUnitValue(), 215.0);

    // Typing the field's own symbol is accepted on focus loss, and only the number stays in the
    // text.
    Type(*edit, "220 °C");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(edit->getUnitValue(), 220.0);
    EXPECT_EQ(edit->text(), "220") << "the symbol is painted, not part of the text";
}

TEST(QCustomLineEditTest, ExactValueUntilTheUserEdits) {
    QCustomLineEdit edit;
    SetUpField(edit, Kind::e_decimal, &UnitDefinitions::MillimetersPerSecond(), 0.001, 1.0);
    // 0.0333333 in base units is shown as 33.333, rounded to three decimals. getUnitValue(true)
    // returns the exact stored value, and getUnitValue(false) returns the value of the rounded
    // text.
    const double speed = 0.0333333;
    edit.setUnitValue(speed);
    EXPECT_EQ(edit.text(), "33.333");
    EXPECT_EQ(edit.getUnitValue(true), speed) << "not the rounded display";
    EXPECT_EQ(edit.getUnitValue(false), 0.033333);
    edit.show();
    // Focus in and Return without typing keep it.
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.getUnitValue(true), speed);
    // Typing the same digits is an edit: now the typed value counts.
    Type(edit, "33.333");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.getUnitValue(true), 0.033333);

    // NaN passes as NaN, shown empty.
    edit.setUnitValue(std::nan(""));
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(std::isnan(edit.getUnitValue()));
    // A value out of bounds set by code is shown and kept as it is.
    edit.setUnitValue(5.0);
    EXPECT_EQ(edit.getUnitValue(), 5.0);
    // 5.0 is above the 1.0 bound, yet when set by code it is kept, and it is shown scaled as 5000.
    EXPECT_EQ(edit.text(), "5000");
}

TEST(QCustomLineEditTest, TextFieldsTakeAnyText) {
    QCustomLineEdit edit;
    SetUpField(edit, Kind::e_text, nullptr, std::nan(""), std::nan(""));
    edit.setValue("PLA Basic");
    edit.show();
    QSignalSpy finished(&edit, &QCustomLineEdit::editingFinishedSignal);
    // Empty text, non-ASCII characters, a comma, the word nan and a relative path are each taken
    // as typed, and each emits the signal once.
    for (const char* typed : {"", "ÄÖ ∞ 1,5 nan", "../../x"}) {
        Type(edit, QString::fromUtf8(typed));
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(edit.getValue(), typed);
    }
    EXPECT_EQ(finished.count(), 3);
}

TEST(QCustomLineEditTest, BoundsKeepOnlyASoundRange) {
    QCustomValidator validator;
    validator.setValueKind(Kind::e_decimal);
    // With the bounds in the wrong order, the lower bound is kept and the upper is dropped,
    // leaving no upper limit.
    validator.setBounds(0.001, 0.0005);
    EXPECT_EQ(validator.lowerBound(), 0.001);
    EXPECT_TRUE(std::isnan(validator.upperBound())) << "an upper bound below the lower is dropped";
    validator.setBounds(0.0, 0.3);
    // The tolerance is relative: 0.3000000001 is 1e-10 above the bound and within 0.3 × 1e-9 =
    // 3e-10, while 0.30001 is 1e-5 above and is refused.
    EXPECT_TRUE(validator.accepts("0.3000000001")) << "relative tolerance 1e-9";
    EXPECT_FALSE(validator.accepts("0.30001"));
    QString text = "x";
    int pos = 0;
    EXPECT_EQ(validator.validate(text, pos), QValidator::Intermediate) << "typing is never blocked";
}

}  // namespace
}  // namespace Kavro
