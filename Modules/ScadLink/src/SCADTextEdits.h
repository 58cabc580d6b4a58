#pragma once

#include <QString>
#include <vector>

#include "ScadLink/ScadLinkExport.h"

namespace Kavro {

// One replacement: the characters [from, to) of the old text become `text`.
struct SCADTextEdit {
    int from = 0;
    int to = 0;
    QString text;
};

// Replacements, in text order, that turn `before` into `after` and leave in place what both
// hold: the lines that differ, and within them the characters that do. Texts that differ too
// much for that are replaced in larger pieces.
SCADLINK_EXPORT std::vector<SCADTextEdit> SCADTextEdits(const QString& before,
                                                        const QString& after);

}  // namespace Kavro
