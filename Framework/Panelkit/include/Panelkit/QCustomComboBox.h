#pragma once

#include <QComboBox>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// A combo box whose items carry keys (item data), not editable. The value is a key: setValue()
// picks the item with that key; a key no item has leaves no current item and is kept, shown as
// the combo's text and read back as it is. `edited` fires for choices of the user only (mouse,
// keys, wheel), never for changes made by code.
class PANELKIT_EXPORT QCustomComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit QCustomComboBox(QWidget* parent = nullptr);
    ~QCustomComboBox() override;

    void setTitle(const TranslatedString& title);
    QString title() const { return m_title; }

    // Replaces the items (keys[i] with texts[i]; a missing text shows the key) and shows the
    // kept value again.
    void setup(const TranslatedString& title, const Buffer<String>& keys,
               const Buffer<TranslatedString>& texts);
    void addKeyItem(StringView key, const TranslatedString& text);
    // Shows the kept value again after the items changed.
    void refreshWidget();

    void setValue(StringView key);
    // The current item's key; the kept text when no item is current.
    String value() const;
    // The current item's key; empty when no item is current.
    String currentKey() const;
    String keyAt(int index) const;
    int indexOfKey(StringView key) const;
    // True while the value is a key that no item has.
    bool isFreeText() const { return currentIndex() < 0 && !m_value.empty(); }

signals:
    void edited();

private:
    void onActivated(int index);

    QString m_title;
    String m_value;
};

}  // namespace Kavro
