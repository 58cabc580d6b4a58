#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include <memory>

#include "Beadline/CalibrationParams.h"
#include "Beadline/PrintSettings.h"
#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"
#include "Scenia/MeshDefinition.h"

namespace Kavro {

// Rewrites CuraEngine's G-code line by line: appends the line (changed or not) and any line it
// adds to `out`, each with its line end.
class CURAENGINEADAPTER_EXPORT GCodeEdit {
public:
    virtual ~GCodeEdit() = default;
    virtual void line(StringView text, String& out) = 0;
};

// Layers to bands of equal height, for towers: layer n (from 0) ends at h0 + n x h.
struct CURAENGINEADAPTER_EXPORT LayerBands {
    double first_layer = 0.2;
    double layer = 0.2;
    double band_height = 5;
    u32 bands = 1;
    // The band of layer n (clamped to the last one); -1 for raft layers (n < 0).
    int bandOf(long layer_index) const;
};

// A G-code edit over layer bands with one value per band.
class CURAENGINEADAPTER_EXPORT BandedEdit : public GCodeEdit {
protected:
    BandedEdit(LayerBands bands, Buffer<double> values)
        : m_bands(bands), m_values(std::move(values)) {}

    LayerBands m_bands;
    Buffer<double> m_values;
};

// Temperature Tower: "M104 S<t>" after the first ";LAYER:n" of each band after the first.
class CURAENGINEADAPTER_EXPORT TemperatureTowerEdit final : public BandedEdit {
public:
    TemperatureTowerEdit(LayerBands bands, Buffer<double> temperatures)
        : BandedEdit(bands, std::move(temperatures)) {}
    void line(StringView text, String& out) override;

private:
    int m_band = 0;
};

// Retraction Tower: in band k every retraction (an E-only G1 that lowers an absolute E) goes to
// e - r_k, e being the E before it. CuraEngine takes no retraction length per mesh.
class CURAENGINEADAPTER_EXPORT RetractionTowerEdit final : public BandedEdit {
public:
    RetractionTowerEdit(LayerBands bands, Buffer<double> lengths)
        : BandedEdit(bands, std::move(lengths)) {}
    void line(StringView text, String& out) override;

private:
    int m_band = -1;
    double m_e = 0;
    bool m_absolute_e = true;
};

// A calibration print for CuraEngine: centred boxes (a block per step, a tower of bands, or two
// pillars), the settings of the whole print, per-mesh settings and the G-code edit.
struct CuraCalibrationPlan {
    PrintSettings settings;
    Buffer<MeshDefinition> meshes;
    Buffer<CuraSettings> mesh_settings;  // one list per mesh
    CuraSettings global;                 // added after the settings' own keys
    std::unique_ptr<GCodeEdit> edit;
};

// The modes offered: Flow Rate, Temperature Tower, Max Volumetric Speed, Retraction Tower and the
// VFA tower (the others need firmware commands CuraEngine does not write).
CURAENGINEADAPTER_EXPORT Buffer<CalibrationMode> CuraCalibrationModes();

// The values of a range in the dialog's units: start, start + step, ... up to end, at most
// kMaxCalibrationSteps. Empty with `error` set when the range is unusable.
constexpr u32 kMaxCalibrationSteps = 50;
CURAENGINEADAPTER_EXPORT Buffer<double> CalibrationSteps(const CalibrationParams& params,
                                                         String& error);

// False with `error` set when the mode is not offered or the print does not fit.
CURAENGINEADAPTER_EXPORT bool PlanCuraCalibration(const CalibrationParams& params,
                                                  CuraCalibrationPlan& plan, String& error);

// An axis-aligned box in print millimetres, faces outward.
CURAENGINEADAPTER_EXPORT MeshDefinition BoxMesh(double x0, double y0, double z0, double x1,
                                                double y1, double z1);

}  // namespace Kavro
