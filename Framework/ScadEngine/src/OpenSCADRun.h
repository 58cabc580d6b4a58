#pragma once

#include <functional>

#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/String.h"
#include "ScadEngine/SCADModel.h"
#include "ScadEngine/ScadEngineExport.h"
#include "Scenia/DynamicPointer.h"

namespace Kavro {

class Geometry;

struct OpenSCADSettings {
    String program;  // a resolved path
    double timeout_seconds = 120.0;
    u64 address_space_limit = 0;
};

// One openscad run: the code, "-D name=value" texts, the folder that include, use and import
// resolve from, and the name that messages give the code's file in place of the build file's.
struct OpenSCADJob {
    String code;
    Buffer<String> defines;
    File source_folder;
    String shown_name;
};

struct OpenSCADJobResult {
    // Also when openscad accepted the code and it draws nothing: then without geometry.
    bool ok = false;
    bool stopped = false;
    bool out_of_memory = false;  // aborted under the memory limit
    DynamicPointer<Geometry> geometry;
    Buffer<SCADDiagnostic> diagnostics;
};

// The program to run: the "OpenSCAD Program" option, else "openscad" in PATH. Empty with a
// message in `error` when there is none.
String FindOpenSCAD(String& error);
OpenSCADSettings CurrentOpenSCADSettings();

// Runs openscad on the job in a private folder under the program's temporary folder (removed
// afterwards) and reads the binary STL it writes to standard output, in millimetres, into
// scene units. Messages are mapped to the lines of the job's code (clamped to its last line).
OpenSCADJobResult RunOpenSCAD(const OpenSCADJob& job, const OpenSCADSettings& settings,
                              const std::function<bool()>& should_stop);

// Reads openscad's messages; `build_file` is the name of the file it was given, `line_count`
// the code's number of lines. A message that names the build file (with or without its folder)
// names `shown_name` instead, when given.
SCADENGINE_EXPORT void ParseOpenSCADMessages(StringView standard_error, StringView build_file,
                                             u32 line_count, Buffer<SCADDiagnostic>& out,
                                             StringView shown_name = {});

// Removes build folders left behind by processes that no longer run.
SCADENGINE_EXPORT void RemoveStaleBuildFolders();

}  // namespace Kavro
