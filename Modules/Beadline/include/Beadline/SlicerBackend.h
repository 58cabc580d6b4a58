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
// slice(): `meshes` are the printable models in the print volume's frame (millimetres), possibly
// none; `segments` is empty on entry and receives the toolpath; `log` receives the backend's own
// failures; the two estimates point to NaN on entry and get the print time in seconds and the
// filament length in millimetres, or stay NaN. True when the G-code file and the segments were
// produced. generateCalibration() has the same contract for a calibration object the backend
// builds from the parameters.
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
