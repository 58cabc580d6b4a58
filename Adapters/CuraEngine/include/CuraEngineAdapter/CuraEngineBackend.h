#pragma once

#include "Beadline/SlicerBackend.h"
#include "CuraEngineAdapter/CuraEngineAdapterExport.h"
#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "Plintor/ApplicationOption.h"

namespace Kavro {

class GCodeEdit;

// The user options of the CuraEngine backend, in "External Programs".
struct CURAENGINEADAPTER_EXPORT CuraEngineOptions {
    // "CuraEngine Program": a path or a name in PATH; empty means "CuraEngine" in PATH.
    static ApplicationOption<String>& program();
    // "CuraEngine Definitions": the folder holding fdmprinter.def.json and fdmextruder.def.json;
    // the program's resources' "CuraEngine/" by default (also when empty).
    static ApplicationOption<String>& definitions();
    // "CuraEngine Timeout": seconds the program may stay silent (it reports progress all the
    // time) before the run is stopped (300).
    static ApplicationOption<double>& timeout();
    // Registers the three options (also done on first use).
    static void Register();

    // The program's path, or empty when it is not found.
    static String ResolvedProgram();
    static String ResolvedDefinitions();
};

// The slicer backend over the CuraEngine program: each slice writes the meshes as STL files into
// a private folder, runs "CuraEngine slice" on them and reads its G-code back into segments. Runs
// share nothing, so several may run at once.
class CURAENGINEADAPTER_EXPORT CuraEngineBackend final : public SlicerBackend {
public:
    StringView id() const override { return "curaengine"; }
    TranslatedString displayName() const override;
    bool slice(const Buffer<MeshDefinition>& meshes, const PrintSettings& settings,
               const File& gcodeOut, Buffer<ToolpathSegment>& segments, LogPtr log,
               double* printTimeSeconds, double* filamentMillimeters) override;
    SlicerBackendCapabilities capabilities() const override;
    Buffer<CalibrationMode> supportedCalibrations() const override;
    bool generateCalibration(const CalibrationParams& params, const File& gcodeOut,
                             Buffer<ToolpathSegment>& segments, LogPtr log,
                             double* printTimeSeconds, double* filamentMillimeters) override;

    // "CuraEngine was not found: install the cura-engine package or set "CuraEngine Program"."
    static StringView NotFoundMessage();

private:
    bool run(const Buffer<MeshDefinition>& meshes, const Buffer<CuraSettings>& mesh_settings,
             const PrintSettings& settings, const CuraSettings& extra_global, GCodeEdit* edit,
             const File& gcodeOut, Buffer<ToolpathSegment>& segments, LogPtr log,
             double* printTimeSeconds, double* filamentMillimeters);
};

}  // namespace Kavro
