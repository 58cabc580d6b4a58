#pragma once

#include "Beadline/PrintEnums.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Plintor/Buffer.h"
#include "Plintor/StringStream.h"

namespace Kavro {

// The print dialog's set-up and display routines for its fields and combos.
namespace PrintDialogSetup {

// A whole-number (u32), decimal (double) or text (String) field with its title.
template <class T>
void NumericField(QCustomLineEdit* edit, const TranslatedString& title) {
    edit->setTitle(title);
    edit->customValidator()->setRegex(StringStream<T>::getValidRegex());
    if constexpr (std::is_same_v<T, u32>) {
        edit->setValueKind(QCustomLineEdit::ValueKind::e_whole);
    } else if constexpr (std::is_same_v<T, double>) {
        edit->setValueKind(QCustomLineEdit::ValueKind::e_decimal);
    } else {
        edit->setValueKind(QCustomLineEdit::ValueKind::e_text);
    }
    edit->updateInputMethodHints();
}

// One item per value of E in value order: key the serial name, text the display name.
template <class E>
void EnumCombo(QCustomComboBox* combo, const TranslatedString& title) {
    combo->setTitle(title);
    combo->clear();
    for (u32 i = 0; i < PrintEnumText<E>::Count(); ++i) {
        const E value = static_cast<E>(i);
        TranslatedString text;
        StringStream<E>::toDisplayString(value, text);
        combo->addKeyItem(PrintEnumText<E>::SerialName(value), text);
    }
    combo->refreshWidget();
}

// The same for the values of a list, in its order.
template <class E>
void EnumComboFromList(QCustomComboBox* combo, const TranslatedString& title,
                       const Buffer<E>& values) {
    Buffer<String> keys;
    Buffer<TranslatedString> texts;
    for (const E value : values) {
        keys.push_back(String(PrintEnumText<E>::SerialName(value)));
        TranslatedString text;
        StringStream<E>::toDisplayString(value, text);
        texts.push_back(text);
    }
    combo->setup(title, keys, texts);
}

// The key that shows `value`: its serial name, or its number for a value outside the table.
template <class E>
String EnumKey(E value) {
    const StringView name = PrintEnumText<E>::SerialName(value);
    return name.empty() ? StringStream<u32>::toString(static_cast<u32>(value)) : String(name);
}

// The combo's value read back; `fallback` when the key is neither a serial name nor a number.
template <class E>
E ReadEnum(const QCustomComboBox* combo, E fallback) {
    const String key = combo->value();
    if (const auto parsed = PrintEnumText<E>::Parse(key)) {
        return *parsed;
    }
    return fallback;
}

// Writes a stored value unless the user is editing the field.
void ShowUnitValue(QCustomLineEdit* edit, double value);
// Writes a number as text (through the unit when the field has one) unless the user is editing.
void ShowNumber(QCustomLineEdit* edit, double value);
void ShowWhole(QCustomLineEdit* edit, u32 value);
// The field's whole number; `fallback` when its text is not one.
u32 ReadWhole(const QCustomLineEdit* edit, u32 fallback);
// The field's number as text (pressure advance); `fallback` when its text is not one.
double ReadNumberText(const QCustomLineEdit* edit, double fallback);

}  // namespace PrintDialogSetup
}  // namespace Kavro
