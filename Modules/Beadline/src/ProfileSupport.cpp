/*
 * Builds the file-name stem for a profile title; each byte of a multi-byte UTF-8 character becomes
 * its own '_', so "Café" gives "Caf__".
 */
#include "ProfileSupport.h"

namespace Kavro {

String SanitizeProfileTitle(StringView title) {
    if (title.empty()) {
        return "profile";
    }
    String out(title);
    for (char& c : out) {
        const bool keep = c == '-' || c == '_' || (c >= '0' && c <= '9') ||
                          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!keep) {
            c = '_';
        }
    }
    return out;
}

}  // namespace Kavro
