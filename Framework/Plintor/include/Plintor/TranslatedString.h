#pragma once

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/UUID.h"

namespace Kavro {

// A user-visible text: a translation id and its English default text. Placeholders in square
// brackets ("[name]") are filled with replace().
class PLINTOR_EXPORT TranslatedString {
public:
    TranslatedString() = default;
    TranslatedString(const UUID& id, StringView english) : m_id(id), m_text(english) {}

    // A text that is shown as it stands (no translation id).
    static TranslatedString DirectString(StringView text) { return {UUID(), text}; }

    const UUID& id() const noexcept { return m_id; }
    // The text to show (English: no translation tables are installed).
    const String& text() const noexcept { return m_text; }
    const String& englishText() const noexcept { return m_text; }
    bool empty() const noexcept { return m_text.empty(); }

    // Replaces every occurrence of `placeholder` by `value`.
    TranslatedString& replace(StringView placeholder, StringView value) {
        m_text.replace(placeholder, value);
        return *this;
    }
    TranslatedString& append(StringView text) {
        m_text.append(text);
        return *this;
    }
    TranslatedString& append(const TranslatedString& other) { return append(other.text()); }

    friend TranslatedString operator+(TranslatedString a, const TranslatedString& b) {
        return a.append(b);
    }
    friend TranslatedString operator+(TranslatedString a, StringView b) { return a.append(b); }
    friend bool operator==(const TranslatedString& a, const TranslatedString& b) {
        return a.m_id == b.m_id && a.m_text == b.m_text;
    }

private:
    UUID m_id;
    String m_text;
};

namespace Translator {
// Translation id derived from the English text itself.
PLINTOR_EXPORT UUID DefaultID(StringView english);
// Translation id derived from a snake_case key.
PLINTOR_EXPORT UUID DefaultFastID(StringView key);
// The text to show for an id and its English default.
PLINTOR_EXPORT String Translate(const TranslatedString& text);
}  // namespace Translator

// Shorthand for a translated text whose id comes from its English text.
inline TranslatedString TR(StringView english) {
    return TranslatedString(Translator::DefaultID(english), english);
}

}  // namespace Kavro
