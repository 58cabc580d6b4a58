/*
 * Default bodies for a backend's optional features: no capabilities, an empty bundled-profiles
 * folder, no calibrations, and a calibration call that returns false without writing its outputs.
 */
#include "Beadline/SlicerBackend.h"

namespace Kavro {

SlicerBackend::~SlicerBackend() = default;

SlicerBackendCapabilities SlicerBackend::capabilities() const {
    return {};
}

File SlicerBackend::bundledProfilesFolder() const {
    return File();
}

Buffer<CalibrationMode> SlicerBackend::supportedCalibrations() const {
    return {};
}

bool SlicerBackend::generateCalibration(const CalibrationParams&, const File&,
                                        Buffer<ToolpathSegment>&, LogPtr, double*, double*) {
    return false;
}

}  // namespace Kavro
