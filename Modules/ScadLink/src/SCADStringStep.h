#pragma once

#include <QString>

namespace Kavro {

// One step of a scan of code for string literals: whether text[i] belongs to a string (its
// opening quote, its body or its closing quote). Inside a string a backslash also takes the
// character after it (i moves past it); `in_string` follows the quotes.
inline bool SCADStringStep(const QString& text, int& i, bool& in_string) {
    const QChar c = text[i];
    if (in_string) {
        if (c == u'\\') {
            ++i;
        } else if (c == u'"') {
            in_string = false;
        }
        return true;
    }
    if (c == u'"') {
        in_string = true;
        return true;
    }
    return false;
}

}  // namespace Kavro
