#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include <utility>

#include "Beadline/PrintSettings.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// CuraEngine fills no placeholder of a G-code snippet, so the printer's snippets are filled here
// from a table of what is known before slicing: temperatures, bed size, layer heights. A line
// with a placeholder that cannot be filled must not be sent: the slice fails instead.
using PlaceholderTable = Buffer<std::pair<String, String>>;

CURAENGINEADAPTER_EXPORT PlaceholderTable PlaceholdersFor(const PrintSettings& settings);

// The first placeholder of a snippet that cannot be filled, and its line.
struct UnfilledPlaceholder {
    String placeholder;
    String line;
};

// Replaces "[key]" and "{key}" (also "[key[0]]", "{key[initial_extruder]}") by the table's
// values; comments (from ";") are kept as they are. A placeholder the table lacks, an expression
// or a conditional ("{if") stays in place, and the first such is set in `unfilled` (when given).
CURAENGINEADAPTER_EXPORT String FillSnippet(StringView snippet, const PlaceholderTable& table,
                                            UnfilledPlaceholder* unfilled = nullptr);

}  // namespace Kavro
