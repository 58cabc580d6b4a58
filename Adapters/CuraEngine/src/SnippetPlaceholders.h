#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include <utility>

#include "Beadline/PrintSettings.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// CuraEngine fills no placeholder of a G-code snippet, so the printer's snippets are filled here
// from a table of what is known before slicing: temperatures, bed size, layer heights.
using PlaceholderTable = Buffer<std::pair<String, String>>;

CURAENGINEADAPTER_EXPORT PlaceholderTable PlaceholdersFor(const PrintSettings& settings);

// Replaces "[key]" and "{key}" (also "[key[0]]", "{key[initial_extruder]}") by the table's
// values. A line that keeps another placeholder, or holds a conditional ("{if"), is commented
// out ("; " in front) and appended to `commented`.
CURAENGINEADAPTER_EXPORT String FillSnippet(StringView snippet, const PlaceholderTable& table,
                                            Buffer<String>& commented);

}  // namespace Kavro
