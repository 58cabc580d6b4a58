/*
 * Builds the translated message saying why a G-code file could not be written.
 */
#include "GCodeOutput.h"

namespace Kavro {

TranslatedString CannotWriteGCode(const File& file, StringView reason) {
    // Placeholders are filled after translation, so every translated text must keep both.
    return TR("Cannot write the G-code file [file]: [error]")
        .replace("[file]", file.path())
        .replace("[error]", reason);
}

}  // namespace Kavro
