#pragma once

#include "Beadline/PrintSettings.h"
#include "CuraEngineAdapter/CuraEngineAdapterExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/String.h"

namespace Kavro {

// One "-s key=value" of a CuraEngine command line, in CuraEngine's units (mm, mm/s, %, °C).
struct CuraSetting {
    String key;
    String value;
};
using CuraSettings = Buffer<CuraSetting>;

// Everything one CuraEngine run is given: global settings, the settings of extruder 0, and the
// meshes with their own settings.
struct CuraEngineJob {
    struct Mesh {
        String stl_path;
        CuraSettings settings;
    };
    CuraSettings global;
    CuraSettings extruder;
    Buffer<Mesh> meshes;

    // The value of a key (the extruder's wins, as in CuraEngine), or null.
    CURAENGINEADAPTER_EXPORT const String* find(StringView key) const;
};

// Turns print settings into a CuraEngine command line. The command line evaluates none of the
// definitions' "value" formulas, so every key derived from a changed setting is written here
// from its formula (line widths from the nozzle, infill spacing from the density, ...).
class CURAENGINEADAPTER_EXPORT CuraEngineCommand {
public:
    CuraEngineCommand() = delete;

    // Empty when every value CuraEngine reads is usable; otherwise a message naming the first
    // field that is not (CuraEngine itself accepts garbage: a negative speed, NaN).
    static String Validate(const PrintSettings& settings);

    // The settings of a job (no meshes yet). Notes for the log (fields CuraEngine cannot honour)
    // are appended to `notes`.
    static CuraEngineJob FromSettings(const PrintSettings& settings, Buffer<LogMessage>& notes);

    // The settings every mesh needs before its own: they keep it where it is, with the origin
    // at the volume's corner.
    static CuraSettings MeshPosition(const PrintSettings& settings);

    // argv[1..] of: CuraEngine slice -v -p [-m<threads>] -j <definitions>/fdmprinter.def.json
    // -s k=v ... -e0 -s k=v ... -l <mesh> -s k=v ... -o <output>. No -m when threads is 0.
    static Buffer<String> Arguments(const CuraEngineJob& job, StringView definitions_folder,
                                    StringView output, u32 threads);

    // Threads for a job of that many triangles: CuraEngine's thread start-up costs more than
    // small jobs gain, so 2 below 25,000 triangles, one more per 25,000, at most `cores`.
    static u32 ThreadsFor(u64 triangles, u32 cores);

    // At most 12 significant digits, never locale-dependent ("0.2", "1e-05", "215").
    static String Number(double value);
};

}  // namespace Kavro
