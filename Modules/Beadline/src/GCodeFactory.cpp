/*
 * Registers G-code as a file format: reading hands the file to the scene reader, and writing
 * slices the chosen models with the default slicer backend. writeFile gathers each model's
 * triangles in millimetres under the lookup's read lock and takes settings from a preview model.
 * It then centres the meshes on the bed and has the backend write into a replacement file, which
 * is committed only after a successful slice. Every failure is reported to the parameters' log and
 * returns false.
 */
#include "Beadline/GCodeFactory.h"

#include <cmath>
#include <exception>
#include <limits>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/SlicerBackendFactory.h"
#include "GCodeOutput.h"
#include "GCodeSceneReader.h"
#include "MeshGatherer.h"
#include "MeshPlacement.h"
#include "Plintor/FileReplacement.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro {
namespace {

// A format built here is either readable or writable, never both.
FileFormat Format(StringView name, StringView extension, bool read) {
    return FileFormat(TR(name), extension, read, !read);
}

// A preview's settings: the first preview among the chosen models, else among the roots;
// otherwise the installed default settings. The caller holds a read lock.
PrintSettings SettingsFor(const FactoryParameters& parameters) {
    DesignObjectLookup& lookup = *parameters.lookup;
    for (const Model& model : lookup.getModelsByID(parameters.models)) {
        // Only a preview with at least three children is used; other previews are passed over.
        if (model.typeName() == BeadlinePreview::TypeName() && model.childCount() >= 3) {
            return BeadlinePreview(model).engineSettings();
        }
    }
    for (const Model& model : lookup.getRootObjects(true)) {
        if (model.typeName() == BeadlinePreview::TypeName() && model.childCount() >= 3) {
            return BeadlinePreview(model).engineSettings();
        }
    }
    return BeadlinePreview::DefaultSettings();
}

// Centres the whole selection on the bed with its lowest point on it (millimetres).
void CentreOnBed(Buffer<MeshDefinition>& meshes, const PrinterProfile& printer) {
    const Vector3d centre = MeshBounds(meshes).center();
    // The bounds centre moves to machine_width × 500, machine_depth × 500. For example, a width of
    // 0.22 gives x = 110, so a mesh centred at x = 30 shifts by 80.
    PlaceOnBed(meshes, printer.machine_width * 500.0 - centre[0],
               printer.machine_depth * 500.0 - centre[1], true);
}

}  // namespace

// One factory is shared by the whole process and created on the first call.
GCodeFactory* GCodeFactory::DefaultFactory() {
    static GCodeFactory factory;
    return &factory;
}

GCodeFactory::GCodeFactory() : IOFactory(FactoryID()) {}

// Reading accepts both .gcode and .gco; writing offers .gcode only.
void GCodeFactory::getSupportedFormats(Buffer<FileFormat>& formats, bool read) const {
    if (read) {
        formats.push_back(Format("G-Code File", ".gcode", true));
        formats.push_back(Format("G-Code File", ".gco", true));
    } else {
        formats.push_back(Format("G-Code File (Sliced)", ".gcode", false));
    }
}

// The same features are returned whatever the parameters or direction.
FactoryFeatures GCodeFactory::factoryFeatures(const FactoryParameters&, bool) const {
    FactoryFeatures features;
    features.set(FactoryFeature::e_geometry)
        .set(FactoryFeature::e_progress)
        .set(FactoryFeature::e_cancel);
    return features;
}

FactoryOptions GCodeFactory::defaultReadOptions(const FactoryParameters& parameters) const {
    return IOFactory::defaultReadOptions(parameters);
}

FactoryOptions GCodeFactory::defaultWriteOptions(const FactoryParameters& parameters) const {
    return IOFactory::defaultWriteOptions(parameters);
}

// Any std::exception from the scene reader becomes a logged error and a false result, so it does
// not leave the factory.
bool GCodeFactory::readFile(FactoryParameters& parameters) {
    try {
        return ReadGCodeScene(parameters, kMaxPoints);
    } catch (const std::exception& error) {
        parameters.log.addMessage(
            TR("Failed to open G-Code file: [error]").replace("[error]", error.what()),
            LogLevel::Error);
        return false;
    }
}

bool GCodeFactory::writeFile(FactoryParameters& parameters) {
    const LogPtr& log = parameters.log;
    log.addMessage(TR("Preparing models for slicing"), LogLevel::Progress);
    // Nothing is sliced without a lookup and at least one model id.
    if (!parameters.lookup || parameters.models.empty()) {
        log.addMessage(TR("No models to slice"), LogLevel::Error);
        return false;
    }
    SlicerBackend* backend = SlicerBackendFactory::defaultBackend();
    if (!backend) {
        log.addMessage(TR("No slicer backend is registered"), LogLevel::Error);
        return false;
    }

    PrintSettings settings;
    Buffer<MeshDefinition> meshes;
    {
        // The read lock covers only the settings and the gathering. It is released at the end of
        // the block, before the slow slice.
        RLock lock = parameters.lookup->readLock();
        settings = SettingsFor(parameters);
        // Skips preview parts, excluded types and, when visible_only is set, hidden models.
        auto accept = [&parameters](const Model& model) {
            return !IsPrintPreviewPart(model) &&
                   !parameters.excluded_types.contains(model.typeName()) &&
                   (!parameters.visible_only || model.isVisible());
        };
        // Model coordinates are scaled by 1000 into the millimetres the slicer receives.
        const Matrix4d to_millimetres = Matrix4d::Scale(1000.0);
        for (const UUID& id : parameters.models) {
            // Cancelling between models returns false without a message.
            if (parameters.isCancelled()) {
                return false;
            }
            const Model model = parameters.lookup->model(id, false);
            if (!model.valid()) {
                continue;
            }
            GatheredMesh gathered = GatherMesh(model, to_millimetres, accept);
            // A model with any non-finite vertex is dropped whole with a warning; none of it is
            // sliced.
            if (gathered.non_finite) {
                log.addMessage(TR("Model \"[name]\" has vertices that are not finite numbers "
                                  "and is left out of the print.")
                                   .replace("[name]", model.name().text()),
                               LogLevel::Warning);
                continue;
            }
            // Meshes that are not usable are dropped without a message; each kept mesh records its
            // model.
            if (gathered.mesh.isUsable()) {
                gathered.mesh.model = model;
                meshes.push_back(std::move(gathered.mesh));
            }
        }
    }
    if (meshes.empty()) {
        log.addMessage(TR("No triangle geometry found in selection"), LogLevel::Error);
        return false;
    }
    CentreOnBed(meshes, settings.printer);

    // A file that cannot be replaced is refused before the slicer runs.
    const File target = parameters.file();
    FileReplacement output(target);
    if (!output.valid()) {
        log.addMessage(CannotWriteGCode(target, output.problem()), LogLevel::Error);
        return false;
    }

    String slicing("Slicing with ");
    slicing.append(backend->id());
    log.addMessage(TranslatedString::DirectString(slicing), LogLevel::Progress);

    Buffer<ToolpathSegment> segments;
    // Both values start as NaN, so a value the backend does not set stays NaN.
    double time = std::numeric_limits<double>::quiet_NaN();
    double filament = std::numeric_limits<double>::quiet_NaN();
    bool sliced = false;
    try {
        sliced = backend->slice(meshes, settings, output.file(), segments, log, &time, &filament);
    } catch (const std::exception& error) {
        log.addMessage(TR("Slicing failed: [error]").replace("[error]", error.what()),
                       LogLevel::Error);
        return false;
    } catch (...) {
        log.addMessage(TR("Slicing failed: [error]").replace("[error]", "unknown exception"),
                       LogLevel::Error);
        return false;
    }
    // A false result from the backend returns before commit, and this function logs nothing more
    // for it.
    if (!sliced) {
        return false;
    }
    // commit is reached only after a successful slice; its reason text goes into the log.
    if (String reason; !output.commit(&reason)) {
        log.addMessage(CannotWriteGCode(target, reason), LogLevel::Error);
        return false;
    }
    // Progress is set to complete only on success.
    log.setProgress(1.0);
    return true;
}

}  // namespace Kavro
