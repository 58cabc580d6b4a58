#pragma once

#include <QChar>

namespace Kavro {

// A character of an identifier: a letter, a digit, "_" or "$".
inline bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

}  // namespace Kavro
