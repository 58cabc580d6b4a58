/*
 * Both directions go through UTF-8 bytes with explicit lengths, so translated strings convert via
 * their text.
 */
#pragma once

#include <QString>

#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// Conversions between the framework's UTF-8 strings and Qt's.
inline QString ToQString(StringView text) {
    // The explicit size means the view needs no terminating zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString ToQString(const TranslatedString& text) {
    return ToQString(StringView(text.text()));
}
inline String FromQString(const QString& text) {
    // Held in a local so the view built below points at live bytes.
    const QByteArray bytes = text.toUtf8();
    return String(StringView(bytes.constData(), static_cast<u32>(bytes.size())));
}

}  // namespace Kavro
