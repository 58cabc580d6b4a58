/*
 * Combo box whose items carry a string key as item data and show a translated text; callers set
 * and read keys, not indices. setValue stores the key in m_value even when no item has it and then
 * shows the key as placeholder text. Such a value therefore survives a later setup and is selected
 * once an item with that key exists. Only a user activation emits edited; programmatic changes
 * stay silent.
 */
#include "Panelkit/QCustomComboBox.h"

#include "Panelkit/QtString.h"

namespace Kavro {

QCustomComboBox::QCustomComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, &QCustomComboBox::onActivated);
}

QCustomComboBox::~QCustomComboBox() = default;

void QCustomComboBox::setTitle(const TranslatedString& title) {
    m_title = ToQString(title);
    setAccessibleName(m_title);
}

void QCustomComboBox::setup(const TranslatedString& title, const Buffer<String>& keys,
                            const Buffer<TranslatedString>& texts) {
    setTitle(title);
    // Blocks the QComboBox signals while the items are rebuilt, including the reselection in
    // refreshWidget, so listeners see no index changes.
    const QSignalBlocker blocker(this);
    clear();
    for (u32 i = 0; i < keys.size(); ++i) {
        // When texts is shorter than keys, the remaining keys are shown as their own text.
        if (i < texts.size()) {
            addKeyItem(keys[i], texts[i]);
        } else {
            addKeyItem(keys[i], TranslatedString::DirectString(keys[i]));
        }
    }
    // Reapplies the stored key to the new items: for example, a value "b" set earlier becomes
    // selected once an item with key "b" is added.
    refreshWidget();
}

void QCustomComboBox::addKeyItem(StringView key, const TranslatedString& text) {
    addItem(ToQString(text), ToQString(key));
}

void QCustomComboBox::refreshWidget() {
    setValue(String(m_value));
}

void QCustomComboBox::setValue(StringView key) {
    m_value = key;
    const int index = indexOfKey(key);
    setCurrentIndex(index);
    // Index -1 clears the selection, and the unmatched key then appears as the placeholder.
    setPlaceholderText(index < 0 ? ToQString(key) : QString());
}

String QCustomComboBox::value() const {
    const int index = currentIndex();
    // With no current item this returns the stored key, whereas currentKey returns an empty
    // string.
    return index >= 0 ? keyAt(index) : m_value;
}

String QCustomComboBox::currentKey() const {
    const int index = currentIndex();
    return index >= 0 ? keyAt(index) : String();
}

String QCustomComboBox::keyAt(int index) const {
    if (index < 0 || index >= count()) {
        return String();
    }
    return FromQString(itemData(index).toString());
}

int QCustomComboBox::indexOfKey(StringView key) const {
    const QString wanted = ToQString(key);
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).toString() == wanted) {
            return i;
        }
    }
    return -1;
}

void QCustomComboBox::onActivated(int index) {
    if (index < 0) {
        return;
    }
    m_value = keyAt(index);
    setPlaceholderText(QString());
    emit edited();
}

}  // namespace Kavro
