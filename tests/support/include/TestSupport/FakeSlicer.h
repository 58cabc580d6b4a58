#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include "Beadline/SlicerBackend.h"
#include "Plintor/Bounds.h"

namespace Kavro::Test {

// A deterministic slicer backend with the id "fake-slicer", for tests of the printing core and
// the print dialog. Register one with SlicerBackendFactory::registerBackend(new FakeSlicer), or
// load the module file FakeSlicer.so (KAVRO_FAKE_SLICER_DIR), which registers one.
//
// slice() writes to gcodeOut: a header (";MESHES:<count>", ";BOUNDS:" the meshes' millimetre
// bounds), the printer's start G-code, then per layer a G0 travel, ";TYPE:WALL-OUTER" around the
// meshes' outline and ";TYPE:FILL" lines across it, and the printer's end G-code. The segments
// are the same moves (travel as e_travel_combing, walls e_outer_wall, infill e_infill) at the
// coordinates the file holds, so reading the file back gives them again. The estimates are the
// moves' length over their speed and the extruded filament, unless set in Controls.
//
// Failures, each logged at level 150 before false is returned: a job that breaks the caller's
// contract (a mesh that is empty, invalid, passed through by an engine, or outside the print
// volume), a print profile titled "fail" (after writing half of the file), a cancelled log.
// A print profile titled "throw" makes slice() throw std::runtime_error; Controls::to_throw is
// thrown by both slice() and generateCalibration().
class FakeSlicer final : public SlicerBackend {
public:
    static constexpr const char* kID = "fake-slicer";

    // Process-wide settings of every FakeSlicer; reset() restores the defaults.
    struct Controls {
        Buffer<CalibrationMode> calibrations{CalibrationMode::e_temperature_tower};
        std::optional<double> print_time_seconds;  // NaN: leave the estimate NaN
        std::optional<double> filament_millimeters;
        std::exception_ptr to_throw;
        bool fail_silently = false;  // slice answers false and logs nothing (after the latch)
    };
    // What the last call received.
    struct Job {
        u32 calls = 0;
        u32 meshes = 0;
        u64 triangles = 0;
        Bounds3d bounds;             // millimetres
        double signed_volume = 0.0;  // cubic millimetres; negative when faces point inward
        String print_title;
        String gcode_path;
        bool calibration = false;
    };

    FakeSlicer() = default;
    ~FakeSlicer() override;

    StringView id() const override { return kID; }
    TranslatedString displayName() const override;
    bool slice(const Buffer<MeshDefinition>& meshes, const PrintSettings& settings,
               const File& gcodeOut, Buffer<ToolpathSegment>& segments, LogPtr log,
               double* printTimeSeconds, double* filamentMillimeters) override;
    Buffer<CalibrationMode> supportedCalibrations() const override;
    bool generateCalibration(const CalibrationParams& params, const File& gcodeOut,
                             Buffer<ToolpathSegment>& segments, LogPtr log,
                             double* printTimeSeconds, double* filamentMillimeters) override;

    // Changes the controls under their lock.
    static void Configure(const std::function<void(Controls&)>& change);
    static void Reset();
    static Job LastJob();

    // The latch: while held, every job waits in slice() / generateCalibration() (answering a
    // cancelled log with failure) until Release().
    static void Hold();
    static void Release();
    // Waits until a job waits at the latch; false after the timeout.
    static bool WaitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

}  // namespace Kavro::Test
