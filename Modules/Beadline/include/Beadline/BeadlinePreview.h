#pragma once

#include <functional>

#include "Beadline/BeadlineExport.h"
#include "Beadline/CalibrationParams.h"
#include "Beadline/PrintSettings.h"
#include "Plintor/Bounds.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/Log.h"
#include "Plintor/Matrix.h"
#include "Plintor/String.h"
#include "Plintor/StringView.h"
#include "Scenia/Model.h"

namespace Kavro {

class DesignObjectLookup;

// A handle on a print preview model: a print volume with bed (child 0), the toolpath of the
// last slice (child 1), the container of the last slice's input meshes (child 2), and the job's
// settings and backend id as metadata. Everything lives in the model, so it is saved with the
// scene. The preview's own transform maps print space (metres) into the scene; the toolpath
// and input children add the scale 0.001 from millimetres.
//
// Callers hold the scene lookup's write lock while changing a preview, except in the members
// that take a lookup (zoomTo, offsetToSceneCenter, slice, generateCalibration), which lock it
// themselves.
class BEADLINE_EXPORT BeadlinePreview {
public:
    using DefaultSettingsProvider = std::function<PrintSettings()>;

    // Wraps the model; unless it already is a preview with its three children, it becomes one
    // (initialize()).
    explicit BeadlinePreview(const Model& model);
    BeadlinePreview(const BeadlinePreview&) = default;
    BeadlinePreview& operator=(const BeadlinePreview&) = default;

    const Model& model() const noexcept { return m_model; }

    // Adds the children a preview lacks and seeds settings that are not stored yet (from the
    // default-settings provider when one is installed).
    void initialize();

    static StringView TypeName() { return "beadline_preview"; }
    static StringView EngineSettingsMetaDataKey() { return "print_engine_settings"; }
    static StringView BackendIDMetaDataKey() { return "print_backend_id"; }

    // The stored settings over a default PrintSettings.
    PrintSettings engineSettings() const;
    // Stores the settings and sizes the print volume to the printer.
    void setEngineSettings(const PrintSettings& settings);
    String backendID() const;
    void setBackendID(StringView id);
    // Thread-safe; the provider is called by initialize() on the caller's thread.
    static void SetDefaultSettingsProvider(DefaultSettingsProvider provider);
    // The installed provider's settings, else a default PrintSettings.
    static PrintSettings DefaultSettings();

    // Child 1, created when missing, typed as a toolpath.
    Model toolpathModel();
    double estimatedPrintTimeSeconds() const;
    double estimatedFilamentUsedMillimeters() const;

    // Scene bounds of the print volume.
    Bounds3d globalBuildBounds() const;
    Matrix4d printToScene() const;
    Matrix4d sceneToPrint() const;
    // The complete transform of the print volume's geometry.
    Matrix4d printToBox() const;
    // The smallest axis scale of the inverse of the complete transform.
    double effectiveScale() const;
    // Finite positive scales only.
    void setEffectiveScale(double scale);

    // Replaces the bed model by the models of the file (nothing when the path is the same as
    // last time; an empty bed when the file does not exist).
    void setBedModel(const File& file);
    // The bed texture's image (a path or an image-store name); empty for none.
    void setBedTexture(StringView image);
    void updateGridSpacing();
    void updateModel();

    // Frames the models (the lookup's root objects when the list is empty).
    void zoomTo(const Buffer<Model>& models, DesignObjectLookup* lookup);
    void offsetToSceneCenter(const Buffer<Model>& models, DesignObjectLookup* lookup);

    // Slices the visible models in the print volume into `gcodeOut` and the toolpath child.
    // Runs on a worker thread; locks the lookup itself and never holds it during the backend
    // or boolean call. Nothing changes in the toolpath, backend id or estimates on failure.
    bool slice(const File& gcodeOut, DesignObjectLookup* lookup, LogPtr log);
    // The backend's calibration print for `params` (its profiles become the preview's).
    bool generateCalibration(CalibrationParams& params, const File& gcodeOut,
                             DesignObjectLookup* lookup, LogPtr log);

private:
    Model m_model;
};

}  // namespace Kavro
