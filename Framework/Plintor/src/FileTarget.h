#pragma once

#include <sys/types.h>

#include "Plintor/String.h"

namespace Kavro {

// The rules every replacing write of File and FileReplacement shares.

// Why a write that replaces `path` cannot go ahead, in words for the user; empty when it can.
// `resolved` gets the file the write changes (symbolic links followed). An existing target the
// caller may not write is refused, and so is a folder the caller may not write in; a missing
// folder is refused ("the folder nf/sub does not exist") unless the writer makes it
// (`folder_made`).
String ReplaceProblem(const String& path, String& resolved, bool folder_made);

// The mode a write gives `target`: an existing file keeps its own; a new file gets what open()
// would give it.
mode_t ModeFor(const String& target);

// Creates a temporary file beside `target` (named after it, cut short) with ModeFor(target);
// returns its descriptor (-1 on failure, errno set) and its path in `temp_path`.
int CreateTempBeside(const String& target, String& temp_path);

}  // namespace Kavro
