#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/CalibrationParams.h"
#include "Beadline/PrintEnums.h"
#include "Beadline/PrintSettings.h"
#include "Beadline/SlicerBackendCapabilities.h"
#include "Beadline/ToolpathSegment.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/Log.h"
#include "Plintor/StringView.h"
#include "Plintor/TranslatedString.h"
#include "Scenia/MeshDefinition.h"

namespace Kavro {

// A slicing engine, registered at run time by an adapter module (SlicerBackendFactory).
//
// What slice() can rely on and must keep:
// - It runs on a worker thread without the scene lock; it returns false soon after
//   log.isCancelled() turns true.
// - `meshes`: one per model, never empty, every index in range, every vertex finite, never an
//   engine's unprocessed (passed_through) mesh; in print millimetres with the origin at the
//   print volume's corner and the bed at z 0. `model` names the scene model; leave it alone.
// - `settings`: the job's profiles; the filament list may be empty (use defaults then).
// - `gcodeOut`: a temporary file beside the final one; the caller renames it on success and
//   deletes it otherwise, so write it directly.
// - `segments` is empty on entry and receives the toolpath, matching the G-code's moves.
// - The two estimates point to NaN on entry and get the print time in seconds and the filament
//   length in millimetres, or stay NaN.
// - True when the G-code file and the segments were produced; false only after logging why.
// generateCalibration() has the same contract for a calibration object the backend builds from
// the parameters.
class BEADLINE_EXPORT SlicerBackend {
public:
    SlicerBackend() = default;
    SlicerBackend(const SlicerBackend&) = default;
    SlicerBackend& operator=(const SlicerBackend&) = default;
    virtual ~SlicerBackend();

    // The registry key; the text lives as long as the backend.
    virtual StringView id() const = 0;
    // The name shown to the user.
    virtual TranslatedString displayName() const = 0;
    virtual bool slice(const Buffer<MeshDefinition>& meshes, const PrintSettings& settings,
                       const File& gcodeOut, Buffer<ToolpathSegment>& segments, LogPtr log,
                       double* printTimeSeconds, double* filamentMillimeters) = 0;
    // No optional feature by default.
    virtual SlicerBackendCapabilities capabilities() const;
    // An empty File by default.
    virtual File bundledProfilesFolder() const;
    // No calibration by default.
    virtual Buffer<CalibrationMode> supportedCalibrations() const;
    // Touches nothing and fails by default.
    virtual bool generateCalibration(const CalibrationParams& params, const File& gcodeOut,
                                     Buffer<ToolpathSegment>& segments, LogPtr log,
                                     double* printTimeSeconds, double* filamentMillimeters);
};

}  // namespace Kavro
