// The slicing and calibration runs of a print preview.
#include <cmath>
#include <limits>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/CalibrationResults.h"
#include "Beadline/LatestRequests.h"
#include "Beadline/PrintToolpath.h"
#include "Beadline/PrinterLimits.h"
#include "Beadline/SlicerBackendFactory.h"
#include "GCodeOutput.h"
#include "MeshGatherer.h"
#include "MeshPlacement.h"
#include "Plintor/FileReplacement.h"
#include "Plintor/JSONNode.h"
#include "Plintor/StringStream.h"
#include "Scenia/BooleanDescription.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/SolidMerge.h"

namespace Kavro {
namespace {

// The estimates stay NaN unless the backend writes them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used by Inside, in the millimetres of VolumeBounds.
constexpr double kInsideTolerance = 1e-6;  // mm

// The runs asked for per preview: a run that is no longer the latest when it ends leaves the
// G-code file and the toolpath to the newer one.
LatestRequests& LatestRuns() {
    // Never destroyed: a job may still end while the program exits.
    static LatestRequests* const runs = new LatestRequests;
    // Run numbers are kept per preview model id.
    return *runs;
}

SlicerBackend* ChooseBackend(const BeadlinePreview& preview) {
    // A stored id that is no longer registered falls back to the default. The result is null only
    // when the registry has no default either.
    const String id = preview.backendID();
    if (!id.empty()) {
        if (SlicerBackend* backend = SlicerBackendFactory::getBackend(id)) {
            return backend;
        }
    }
    return SlicerBackendFactory::defaultBackend();
}

// Strict overlap on all three axes: a model that only touches the volume is left out.
bool Overlaps(const Bounds3d& model, const Bounds3d& volume) {
    for (u32 axis = 0; axis < 3; ++axis) {
        // For example, a model whose top equals the volume's floor fails the test for z and is
        // excluded.
        if (!(volume.max[axis] > model.min[axis] && model.max[axis] > volume.min[axis])) {
            return false;
        }
    }
    return true;
}

// Touching counts as inside; `tolerance` absorbs the rounding of the frames' transforms.
bool Inside(const Bounds3d& model, const Bounds3d& volume, double tolerance) {
    for (u32 axis = 0; axis < 3; ++axis) {
        if (model.min[axis] < volume.min[axis] - tolerance ||
            model.max[axis] > volume.max[axis] + tolerance) {
            return false;
        }
    }
    return true;
}

// The print volume in print millimetres: the box's own corners (0 to 1000 on each axis).
Bounds3d VolumeBounds(const Matrix4d& box_to_print_mm) {
    // The box geometry's transform, carried into print millimetres, maps these corners.
    Bounds3d bounds;
    for (u32 i = 0; i < 8; ++i) {
        bounds.addPoint(box_to_print_mm.transformPoint(
            Vector3d((i & 1) ? 1000.0 : 0.0, (i & 2) ? 1000.0 : 0.0, i > 3 ? 1000.0 : 0.0)));
    }
    return bounds;
}

// The print volume less three nozzle sizes on the sides and at the top, in print millimetres.
// The floor stays where it is, so clipping never cuts the first layers off.
MeshDefinition ClippingBox(const PrinterProfile& printer, const Matrix4d& box_to_print_mm) {
    const double size[3] = {printer.machine_width, printer.machine_depth, printer.machine_height};
    double inset[3];
    for (u32 axis = 0; axis < 3; ++axis) {
        // Three nozzles in the box's own units, which span 0 to 1000 on each axis.
        inset[axis] = size[axis] > 0 ? printer.machine_nozzle_size * 3.0 * 1000.0 * 1000.0 /
                                           (size[axis] * 1000.0)
                                     : 0.0;
        // An inset of 500 or more would make opposite sides meet or cross, so it is dropped, as
        // are NaN and negative insets.
        if (!std::isfinite(inset[axis]) || inset[axis] < 0 || inset[axis] >= 500.0) {
            inset[axis] = 0.0;
        }
    }
    MeshDefinition box;
    for (u32 i = 0; i < 8; ++i) {
        const Vector3d corner((i & 1) ? 1000.0 - inset[0] : inset[0],
                              (i & 2) ? 1000.0 - inset[1] : inset[1],
                              i > 3 ? 1000.0 - inset[2] : 0.0);
        box.vertices.push_back(box_to_print_mm.transformPoint(corner));
    }
    // Two triangles per face of the box, twelve in all.
    const u32 faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) {
        box.triangles.push_back(Vector<3, u32>(f[0], f[1], f[2]));
    }
    return box;
}

void AppendCount(String& text, StringView name, u64 value) {
    // Name and value are appended with no separator, so callers put ", " into the name.
    text.append(name);
    text.append("=");
    StringStream<u64>::toString(text, value);
}

// Child 1 of the preview as a toolpath model in millimetres; under the caller's write lock.
Model PrepareToolpathChild(Model& preview) {
    Model child = preview.childCount() >= 2 ? preview.child(1) : preview.createChild();
    if (child.valid() && child.typeName() != PrintToolpath::TypeName()) {
        PrintToolpath wrap(child);
    }
    // Scaled by 0.001, like the slice inputs child at the end of slice.
    child.setTransform(Matrix4d::Scale(0.001));
    return child;
}

// The backend's result goes into the preview: the G-code file replaces the old one, then the
// toolpath, the backend id and the estimates. Nothing changes when the file cannot be renamed.
bool FinishRun(BeadlinePreview& preview, DesignObjectLookup& lookup, SlicerBackend& backend,
               FileReplacement& output, const File& gcodeOut, u64 run,
               const Buffer<ToolpathSegment>& segments, double time, double filament,
               const LogPtr& log) {
    // The staleness check and the commit happen under one write lock, so two finishing runs cannot
    // both install their result.
    WLock lock = lookup.writeLock();
    if (!LatestRuns().isLatest(preview.model().id(), run)) {
        log.addMessage(TR("A newer request replaced this result."), LogLevel::Info);
        return false;
    }
    // When the commit fails, the preview keeps its old toolpath, backend id and estimates.
    if (String reason; !output.commit(&reason)) {
        log.addMessage(CannotWriteGCode(gcodeOut, reason), LogLevel::Error);
        return false;
    }
    Model model = preview.model();
    PrintToolpath toolpath(model.child(1));
    // Storing the id makes later runs on this preview choose the same backend while it stays
    // registered.
    preview.setBackendID(backend.id());
    toolpath.populate(segments, &preview);
    toolpath.setEstimates(time, filament);
    return true;
}

}  // namespace

bool BeadlinePreview::slice(const File& gcodeOut, DesignObjectLookup* lookup, LogPtr log) {
    if (!lookup) {
        log.addMessage(TR("No scene lookup provided to slice."), LogLevel::Error);
        return false;
    }
    SlicerBackend* backend = ChooseBackend(*this);
    if (!backend) {
        log.addMessage(TR("No slicer backend is registered."), LogLevel::Error);
        return false;
    }

    // Decides whether the meshes must be intersected with the clipping box.
    bool all_inside = true;
    SolidMergeParameters parameters;
    PrintSettings settings;
    // Group 0 holds the gathered meshes and group 1 the clipping box; the result is their
    // intersection.
    parameters.operation = BooleanOperation::e_intersect;
    parameters.log = log;
    parameters.groups.resize(2);
    Buffer<MeshDefinition>& targets = parameters.groups[0];
    Model inputs;
    Matrix4d box_to_print_mm;
    u64 run = 0;
    {
        WLock lock = lookup->writeLock();
        // Taking the run number first makes any earlier run on this preview stale.
        run = LatestRuns().next(m_model.id());
        if (m_model.childCount() < 3) {
            // Rebuilds missing parts before their children are used.
            initialize();
        }
        settings = engineSettings();
        // A printer beyond the limits is named as such, before any model is gathered or cut.
        if (const TranslatedString refusal = PrinterLimits::Refusal(settings.printer);
            !refusal.empty()) {
            log.addMessage(refusal, LogLevel::Error);
            return false;
        }
        // The volume in scene coordinates, used for the overlap test on root bounds.
        const Bounds3d volume = globalBuildBounds();
        const Buffer<Model> roots = lookup->getRootObjects(true);
        targets.reserve(roots.size());
        inputs = m_model.child(2);
        // The inputs child is emptied on every run and receives one child per gathered mesh.
        inputs.deleteChildren();
        inputs.setTransform(sceneToPrint());
        // The gathered meshes are expressed in print space multiplied by 1000.
        const Matrix4d base = sceneToPrint() * Matrix4d::Scale(1000.0);

        // The same test is handed to GatherMesh, so descendants are filtered by it too.
        auto printable = [&](const Model& model) {
            return model.valid() && !(model == m_model) && !IsPrintPreviewPart(model) &&
                   model.isVisible() && Overlaps(model.getGlobalBounds(), volume);
        };
        u32 printable_count = 0;
        u64 triangle_count = 0;
        for (const Model& root : roots) {
            if (!printable(root)) {
                continue;
            }
            ++printable_count;
            GatheredMesh gathered = GatherMesh(root, base, printable);
            // A root with no triangles still counts as printable but sends no mesh.
            if (gathered.mesh.triangles.empty()) {
                continue;
            }
            // A single non-finite vertex leaves out the whole root.
            if (gathered.non_finite) {
                log.addMessage(TR("Model \"[name]\" has vertices that are not finite numbers "
                                  "and is left out of the print.")
                                   .replace("[name]", root.name().text()),
                               LogLevel::Warning);
                continue;
            }
            triangle_count += gathered.mesh.triangles.size();
            Model output = inputs.createChild();
            output.setName(root.name());
            output.setFlag(ModelFlag::e_print_preview, true);
            // The mesh keeps its output child, which is later used for its name in error messages
            // and to drop orphaned results.
            gathered.mesh.model = output;
            targets.push_back(std::move(gathered.mesh));
        }
        // The summary text is built only when the log has somewhere to go.
        if (log.hasSink()) {
            String summary = TR("Slice inputs: ").text();
            AppendCount(summary, "roots", roots.size());
            AppendCount(summary, ", printable", printable_count);
            AppendCount(summary, ", meshes", targets.size());
            AppendCount(summary, ", triangles", triangle_count);
            log.addMessage(StringView(summary), LogLevel::Nothing);
        }
        if (targets.empty()) {
            log.addMessage(TR("No visible models intersect the print volume."), LogLevel::Warning);
            return false;
        }
        box_to_print_mm =
            Matrix4d::Scale(0.001) * printToBox() * sceneToPrint() * Matrix4d::Scale(1000.0);
    }

    // Models framed above the bed are printed from it, together: lowered before the volume is
    // tested and cut, so that only what the volume cannot hold is cut off. Those reaching below
    // the bed stay and are cut at its floor.
    PlaceOnBed(targets, 0, 0, false);
    const Bounds3d volume_mm = VolumeBounds(box_to_print_mm);
    for (const MeshDefinition& mesh : targets) {
        // Any mesh beyond the volume by more than the tolerance forces clipping for the whole job.
        if (!Inside(MeshBounds(mesh), volume_mm, kInsideTolerance)) {
            all_inside = false;
        }
    }

    const Buffer<BooleanEngineEntry> engines = SolidMerge::AvailableBoolean();
    if (engines.empty()) {
        log.addMessage(TR("No boolean engine registered — cannot slice."), LogLevel::Error);
        return false;
    }

    Buffer<MeshDefinition> job;
    if (all_inside) {
        job = std::move(targets);
    } else {
        {
            WLock lock = lookup->writeLock();
            // The clipping box is inserted under the write lock because parameters.groups shares
            // mesh models with the lookup.
            Buffer<MeshDefinition>& tools = parameters.groups[1];
            tools.clear();
            tools.push_back(ClippingBox(settings.printer, box_to_print_mm));
            inputs.updateModifiedTime();
        }
        JSONNode arguments;
        arguments.makeObject();
        arguments.set("0",
                      BooleanDescription(TranslatedString(), engines[0].first).toJSONNode(true));
        SolidMerge::ExecuteBoolean(arguments, parameters, lookup->lockPtr());
        if (parameters.result != BooleanResult::e_success || parameters.output.empty()) {
            log.addMessage(TR("Boolean intersect with print volume produced no usable geometry."),
                           LogLevel::Error);
            return false;
        }
        for (const MeshDefinition& mesh : parameters.output) {
            // A mesh the boolean passed through unchanged is not a closed solid, and it fails the
            // whole slice.
            if (mesh.passed_through) {
                String name;
                {
                    RLock lock = lookup->readLock();
                    name = mesh.model.valid() ? String(mesh.model.name().text()) : String();
                }
                log.addMessage(TR("Model \"[name]\" cannot be clipped to the print volume: it is "
                                  "not a closed solid.")
                                   .replace("[name]", name),
                               LogLevel::Error);
                return false;
            }
        }
        // Iterating backwards keeps the unvisited indices valid while items are erased.
        for (u32 i = parameters.output.size(); i-- > 0;) {
            const MeshDefinition& mesh = parameters.output[i];
            // Drops results with no model, no triangles or invalid geometry.
            if (!mesh.model.valid() || mesh.triangles.empty() || !mesh.isValid()) {
                parameters.output.erase(i, i + 1);
            }
        }
        if (parameters.output.empty()) {
            log.addMessage(TR("Boolean intersect with print volume produced no usable geometry."),
                           LogLevel::Error);
            return false;
        }
        job = std::move(parameters.output);
        // Where the lowest part of a model lay beyond the volume's sides, what is left floats:
        // down onto the bed.
        PlaceOnBed(job, 0, 0, false);
    }

    {
        WLock lock = lookup->writeLock();
        // Set to the same 0.001 scale as the toolpath child prepared next.
        inputs.setTransform(Matrix4d::Scale(0.001));
        inputs.updateModifiedTime();
        PrepareToolpathChild(m_model);
    }

    double time = kNaN;
    double filament = kNaN;
    Buffer<ToolpathSegment> segments;
    log.addMessage(StringView("Slicing Model..."), LogLevel::Nothing);
    // The backend writes into a replacement file, which becomes the G-code file only when
    // FinishRun commits it.
    FileReplacement output(gcodeOut);
    if (!output.valid()) {
        log.addMessage(CannotWriteGCode(gcodeOut, output.problem()), LogLevel::Error);
        return false;
    }
    // On a backend failure, nothing is committed and the preview stays as it was.
    if (!backend->slice(job, settings, output.file(), segments, log, &time, &filament)) {
        return false;
    }
    log.addMessage(StringView("Generating Paths"), LogLevel::Nothing);
    return FinishRun(*this, *lookup, *backend, output, gcodeOut, run, segments, time, filament,
                     log);
}

bool BeadlinePreview::generateCalibration(CalibrationParams& params, const File& gcodeOut,
                                          DesignObjectLookup* lookup, LogPtr log) {
    if (!lookup) {
        log.addMessage(TR("No scene lookup provided to generateCalibration."), LogLevel::Error);
        return false;
    }
    SlicerBackend* backend = ChooseBackend(*this);
    if (!backend) {
        log.addMessage(TR("No slicer backend is registered."), LogLevel::Error);
        return false;
    }
    // A mode the chosen backend does not list is refused by its display name before any run number
    // is taken.
    if (!backend->supportedCalibrations().contains(params.mode)) {
        String text = TR("Active backend does not support calibration mode: ").text();
        text.append(DisplayNameForCalibrationMode(params.mode).text());
        log.addMessage(text, LogLevel::Error);
        return false;
    }
    u64 run = 0;
    {
        WLock lock = lookup->writeLock();
        run = LatestRuns().next(m_model.id());
        const PrintSettings settings = engineSettings();
        if (const TranslatedString refusal = PrinterLimits::Refusal(settings.printer);
            !refusal.empty()) {
            log.addMessage(refusal, LogLevel::Error);
            return false;
        }
        // The calibration runs with the preview's stored printer and print profiles; no scene
        // models are gathered.
        params.printer = settings.printer;
        params.print = settings.print;
        // The toolpath child is made ready under the same lock that took the run number.
        PrepareToolpathChild(m_model);
    }
    double time = kNaN;
    double filament = kNaN;
    Buffer<ToolpathSegment> segments;
    FileReplacement output(gcodeOut);
    if (!output.valid()) {
        log.addMessage(CannotWriteGCode(gcodeOut, output.problem()), LogLevel::Error);
        return false;
    }
    if (!backend->generateCalibration(params, output.file(), segments, log, &time, &filament)) {
        return false;
    }
    return FinishRun(*this, *lookup, *backend, output, gcodeOut, run, segments, time, filament,
                     log);
}

}  // namespace Kavro
