/*
 * Builds default translation IDs from text prefixed "text:" for English text or "key:" for keys,
 * so equal strings of the two kinds give different inputs; Translate returns the text unchanged.
 */
#include "Plintor/TranslatedString.h"

namespace Kavro::Translator {

UUID DefaultID(StringView english) {
    return UUID::CreateUUID(StringView("text:") + english);
}

UUID DefaultFastID(StringView key) {
    return UUID::CreateUUID(StringView("key:") + key);
}

String Translate(const TranslatedString& text) {
    return text.text();
}

}  // namespace Kavro::Translator
