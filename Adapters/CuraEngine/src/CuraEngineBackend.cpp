/*
 * Runs the CuraEngine program as a slicer backend and turns its output into the caller's G-code
 * and toolpath segments. The three user options are function-local statics registered on first
 * use, and are resolved into a program path and a definitions folder. slice and
 * generateCalibration both go through run. run validates settings and meshes, writes each mesh as
 * binary STL into a scratch folder, and runs the command while CuraEngineStderr reads stderr. It
 * then streams the output once: the header is refilled, any GCodeEdit is applied, moves are
 * shifted to printer coordinates and segments are parsed. The result replaces gcodeOut only after
 * the layer and bed checks pass.
 */
#include "CuraEngineAdapter/CuraEngineBackend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "BedArea.h"
#include "CuraCalibration.h"
#include "CuraEngineStderr.h"
#include "CuraEngineValues.h"
#include "CuraGCodeSegments.h"
#include "Filegate/StlCodec.h"
#include "GCodeShift.h"
#include "Plintor/FileResource.h"
#include "Plintor/ProcessRunner.h"

namespace Kavro {

namespace {

constexpr double kVolumeTolerance = 0.001;  // mm a vertex may lie outside the print volume
// The largest triangle count whose binary STL (header plus fixed-size records) stays within
// 0xFFFFFFFF bytes.
constexpr u64 kMaxStlTriangles = (0xFFFFFFFFull - StlCodec::kHeaderSize) / StlCodec::kTriangleSize;

// Registers a function-local static option once. Statics, not heap objects: when the module file
// is unloaded their destructors take them out of the registry, which lives on.
template <class T>
ApplicationOption<T>& Registered(ApplicationOption<T>& option, StringView name) {
    ApplicationOptions::UserOptions().addOption(ExternalProgramsCategory(), TR(name), option);
    return option;
}

String DefaultDefinitions() {
    // Ends in '/', so file names can be appended directly.
    return FileResource::PathToProgramDynamicResources().path() + "CuraEngine/";
}

// The mesh as binary STL.
String StlBytes(const MeshDefinition& mesh) {
    String out;
    // Reserved to the exact file size: the header plus one record per triangle.
    out.reserve(
        static_cast<u32>(StlCodec::kHeaderSize + mesh.triangles.size() * StlCodec::kTriangleSize));
    StlCodec::WriteBinaryHeader(out, mesh.triangles.size(), "Kavro Orlix");
    for (const Vector<3, u32>& t : mesh.triangles) {
        StlCodec::Triangle triangle{};
        const Vector3d a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c = mesh.vertices[t[2]];
        // The facet normal follows the corner order, so it matches the mesh's winding. Coordinates
        // are narrowed to float, as binary STL stores them.
        const Vector3d n = (b - a).cross(c - a).normalized();
        triangle.normal = Vector3f{float(n[0]), float(n[1]), float(n[2])};
        for (int i = 0; i < 3; ++i) {
            const Vector3d& v = mesh.vertices[t[i]];
            triangle.v[i] = Vector3f{float(v[0]), float(v[1]), float(v[2])};
        }
        StlCodec::AppendBinary(out, triangle);
    }
    return out;
}

// Every mesh usable, valid and inside the print volume; else the message.
String CheckMeshes(const Buffer<MeshDefinition>& meshes, const CuraValues& v) {
    if (meshes.empty()) {
        return "No model to slice: nothing lies in the print volume.";
    }
    u64 triangles = 0;
    for (u32 i = 0; i < meshes.size(); ++i) {
        const MeshDefinition& mesh = meshes[i];
        const String which = String("Model ") + CuraEngineCommand::Number(i + 1);
        if (!mesh.isUsable() || !mesh.isValid()) {
            return which + " has no valid triangle mesh.";
        }
        // Each vertex must lie within 0..width, 0..depth and 0..height, give or take
        // kVolumeTolerance. The message names the first axis out of range; "xyz" + axis points at
        // that axis's letter.
        const double max[3] = {v.width, v.depth, v.height};
        for (const Vector3d& p : mesh.vertices) {
            for (int axis = 0; axis < 3; ++axis) {
                if (p[axis] < -kVolumeTolerance || p[axis] > max[axis] + kVolumeTolerance) {
                    return which + " lies outside the print volume (" +
                           StringView("xyz" + axis, 1) + " = " +
                           CuraEngineCommand::Number(p[axis]) + " mm).";
                }
            }
        }
        triangles += mesh.triangles.size();
        // Checked per mesh, as each mesh becomes its own STL file.
        if (mesh.triangles.size() > kMaxStlTriangles) {
            return which + " has too many triangles for an STL file.";
        }
    }
    return {};
}

// The G-code being written: a file beside `gcodeOut` that replaces it only on commit() and is
// removed otherwise, so a failure leaves `gcodeOut` as it was. No fsync: `gcodeOut` is itself
// the caller's temporary file, which the caller renames into place.
class SiblingOutput {
public:
    // mkstemp creates a unique file in the target's folder with mode 0600, so the later rename
    // stays within one file system; fchmod widens the mode to 0644. On any failure m_file stays
    // null and valid() is false.
    explicit SiblingOutput(const File& target) : m_target(target.path().toStdString()) {
        std::string pattern = m_target + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            return;
        }
        ::fchmod(fd, 0644);
        m_file = ::fdopen(fd, "wb");
        if (!m_file) {
            ::close(fd);
            ::unlink(pattern.c_str());
            return;
        }
        m_path = pattern;
    }
    SiblingOutput(const SiblingOutput&) = delete;
    SiblingOutput& operator=(const SiblingOutput&) = delete;
    // Not committed: the partial file is closed and removed.
    ~SiblingOutput() {
        if (m_file) {
            std::fclose(m_file);
            ::unlink(m_path.c_str());
        }
    }
    bool valid() const { return m_file != nullptr; }
    bool write(const char* data, size_t size) { return std::fwrite(data, 1, size, m_file) == size; }
    // A failed fclose may mean buffered data was lost, so the file is removed instead of renamed.
    // m_file is cleared first, so the destructor does not close it again.
    bool commit() {
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (closed && ::rename(m_path.c_str(), m_target.c_str()) == 0) {
            return true;
        }
        ::unlink(m_path.c_str());
        return false;
    }

private:
    std::string m_target;
    std::string m_path;
    std::FILE* m_file = nullptr;
};

// A header line "KEY:value" is replaced by the line in `header` that starts with the same "KEY:",
// colon included. Lines without a colon, or with no match, stay as written.
void ReplaceHeader(std::string& line, const Buffer<String>& header) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const StringView key(line.data(), static_cast<u32>(colon + 1));
    for (const String& h : header) {
        if (h.view().startsWith(key)) {
            line = h.toStdString();
            return;
        }
    }
}

}  // namespace

// The option is created and registered once, when the second static is initialised on the first
// call; later calls return the same object. The same pattern is used for definitions (bundled
// folder) and timeout (300 s).
ApplicationOption<String>& CuraEngineOptions::program() {
    static ApplicationOption<String> option{String()};
    static ApplicationOption<String>& registered = Registered(option, "CuraEngine Program");
    return registered;
}

ApplicationOption<String>& CuraEngineOptions::definitions() {
    static ApplicationOption<String> option{DefaultDefinitions()};
    static ApplicationOption<String>& registered = Registered(option, "CuraEngine Definitions");
    return registered;
}

ApplicationOption<double>& CuraEngineOptions::timeout() {
    static ApplicationOption<double> option{300.0};
    static ApplicationOption<double>& registered = Registered(option, "CuraEngine Timeout");
    return registered;
}

void CuraEngineOptions::Register() {
    program();
    definitions();
    timeout();
}

String CuraEngineOptions::ResolvedProgram() {
    // An empty option searches for "CuraEngine".
    const String configured = program().value();
    return ProcessRunner::FindProgram(configured.empty() ? StringView("CuraEngine")
                                                         : configured.view());
}

// An empty option falls back to the bundled folder. A '/' is appended when missing, so "defs"
// becomes "defs/" and definitions + name forms a path.
String CuraEngineOptions::ResolvedDefinitions() {
    String folder = definitions().value();
    if (folder.empty()) {
        folder = DefaultDefinitions();
    }
    if (folder.back() != '/') {
        folder.append('/');
    }
    return folder;
}

StringView CuraEngineBackend::NotFoundMessage() {
    return "CuraEngine was not found: install the cura-engine package or set \"CuraEngine "
           "Program\".";
}

TranslatedString CuraEngineBackend::displayName() const {
    return TR("CuraEngine");
}

SlicerBackendCapabilities CuraEngineBackend::capabilities() const {
    SlicerBackendCapabilities caps;
    caps.tree_support = true;
    caps.lightning_infill = true;
    caps.adaptive_layer_height = true;
    caps.ironing = true;
    caps.preferred_support_type = SupportType::e_everywhere;
    caps.preferred_seam_position = SeamPosition::e_aligned;
    return caps;
}

Buffer<CalibrationMode> CuraEngineBackend::supportedCalibrations() const {
    return CuraCalibrationModes();
}

bool CuraEngineBackend::slice(const Buffer<MeshDefinition>& meshes, const PrintSettings& settings,
                              const File& gcodeOut, Buffer<ToolpathSegment>& segments, LogPtr log,
                              double* printTimeSeconds, double* filamentMillimeters) {
    // One empty settings list per mesh, no extra global settings and no edit.
    const Buffer<CuraSettings> no_mesh_settings(meshes.size());
    return run(meshes, no_mesh_settings, settings, {}, nullptr, gcodeOut, segments, log,
               printTimeSeconds, filamentMillimeters);
}

bool CuraEngineBackend::generateCalibration(const CalibrationParams& params, const File& gcodeOut,
                                            Buffer<ToolpathSegment>& segments, LogPtr log,
                                            double* printTimeSeconds, double* filamentMillimeters) {
    CuraCalibrationPlan plan;
    String error;
    // Planning errors are logged and end the calibration before anything runs.
    if (!PlanCuraCalibration(params, plan, error)) {
        log.addMessage(error, LogLevel::Error);
        return false;
    }
    return run(plan.meshes, plan.mesh_settings, plan.settings, plan.global, plan.edit.get(),
               gcodeOut, segments, log, printTimeSeconds, filamentMillimeters);
}

bool CuraEngineBackend::run(const Buffer<MeshDefinition>& meshes,
                            const Buffer<CuraSettings>& mesh_settings,
                            const PrintSettings& settings, const CuraSettings& extra_global,
                            GCodeEdit* edit, const File& gcodeOut,
                            Buffer<ToolpathSegment>& segments, LogPtr log, double* printTimeSeconds,
                            double* filamentMillimeters) {
    // Logs the message at `level` and returns false, so each check ends the run in one statement.
    const auto fail = [&](StringView message, u8 level = LogLevel::Error) {
        log.addMessage(message, level);
        return false;
    };
    // Every check runs before any file is written: settings, meshes, program, both definition
    // files, then cancellation.
    if (const String invalid = CuraEngineCommand::Validate(settings); !invalid.empty()) {
        return fail(invalid);
    }
    const CuraValues values = CuraValues::From(settings);
    if (const String bad = CheckMeshes(meshes, values); !bad.empty()) {
        return fail(bad);
    }
    const String program = CuraEngineOptions::ResolvedProgram();
    if (program.empty()) {
        return fail(NotFoundMessage());
    }
    const String definitions = CuraEngineOptions::ResolvedDefinitions();
    for (StringView name : {"fdmprinter.def.json", "fdmextruder.def.json"}) {
        if (!File(definitions + name).isFile()) {
            return fail(String("CuraEngine's setting definitions were not found (") + definitions +
                        name + "): set \"CuraEngine Definitions\".");
        }
    }
    if (log.isCancelled()) {
        return fail("Slicing was cancelled.", LogLevel::Warning);
    }

    // The job's files live in a private folder that goes with this run.
    ScratchFolder scratch(FileResource::ProgramTempPath(), "curaengine");
    if (!scratch.valid()) {
        return fail(scratch.error());
    }
    Buffer<LogMessage> notes;
    CuraEngineJob job = CuraEngineCommand::FromSettings(settings, notes);
    // The plan's global settings are appended after the profile's own keys.
    for (const CuraSetting& s : extra_global) {
        job.global.push_back(s);
    }
    for (const LogMessage& note : notes) {
        log.addMessage(note);
    }
    u64 triangles = 0;
    for (u32 i = 0; i < meshes.size(); ++i) {
        // Files are named by index (mesh_0.stl, mesh_1.stl, ...), so their order matches meshes
        // and mesh_settings.
        const String name = String("mesh_") + CuraEngineCommand::Number(i) + ".stl";
        const File stl = scratch.file(name);
        if (String reason; !scratch.writeFile(name, StlBytes(meshes[i]), &reason)) {
            return fail(String("Cannot write ") + stl.path() + ": " + reason);
        }
        triangles += meshes[i].triangles.size();
        CuraEngineJob::Mesh mesh;
        mesh.stl_path = stl.path();
        // Position keys come first, then the mesh's own settings. A shorter mesh_settings leaves
        // the later meshes with position keys only.
        mesh.settings = CuraEngineCommand::MeshPosition(settings);
        if (i < mesh_settings.size()) {
            mesh.settings.append(mesh_settings[i]);
        }
        job.meshes.push_back(std::move(mesh));
    }
    const File output = scratch.file("out.gcode");
    // hardware_concurrency may return 0, hence at least one core.
    const u32 threads =
        CuraEngineCommand::ThreadsFor(triangles, std::max(1u, std::thread::hardware_concurrency()));

    // The scanner gets the job and reads stderr lines as they arrive. It forwards progress to the
    // log, and its error text and header lines are used after the run.
    CuraEngineStderr scanner(&job);
    scanner.progress = [&log](double fraction) { log.setProgress(fraction); };
    ProcessRequest request;
    request.program = program;
    request.arguments = CuraEngineCommand::Arguments(job, definitions, output.path(), threads);
    // LC_ALL=C runs the program in the C locale.
    request.environment = {String("LC_ALL=C")};
    request.working_directory = scratch.folder().path();
    request.stdout_limit = 64 * 1024;
    request.stderr_limit = 64 * 1024;
    request.stderr_line = [&scanner](StringView line) { scanner.line(line); };
    // Cancelling the log stops the process; this is checked at the 100 ms poll interval.
    request.should_stop = [&log] { return log.isCancelled(); };
    request.poll_interval_ms = 100;
    // CuraEngine reports progress all the time (-p): a long silence means it hangs.
    const double timeout = CuraEngineOptions::timeout().value();
    // A timeout of 0 or below, or NaN, falls back to 300 s.
    request.silence_timeout_seconds = timeout > 0 ? timeout : 300.0;
    const ProcessResult result = ProcessRunner::Run(request);

    // Any outcome other than a normal exit ends the run with its own message. A cancelled run is a
    // warning, not an error.
    switch (result.outcome) {
        case ProcessOutcome::e_not_started:
            return fail(String("CuraEngine could not be started (") + program +
                        "): " + result.error);
        case ProcessOutcome::e_stopped:
            return fail("Slicing was cancelled.", LogLevel::Warning);
        case ProcessOutcome::e_timed_out:
            return fail(String("CuraEngine was silent for ") +
                        CuraEngineCommand::Number(request.silence_timeout_seconds) +
                        " s: set \"CuraEngine Timeout\" for larger prints.");
        case ProcessOutcome::e_signalled:
            return fail(String("CuraEngine crashed (signal ") +
                        CuraEngineCommand::Number(result.signal) + ").");
        case ProcessOutcome::e_exited:
            break;
    }
    // A nonzero exit code is reported together with the scanner's error when there is one. An
    // error on stderr fails the run even with exit code 0.
    if (result.exit_code != 0) {
        String message = String("CuraEngine failed with exit code ") +
                         CuraEngineCommand::Number(result.exit_code);
        if (!scanner.error().empty()) {
            message += String(": ") + scanner.error();
        }
        return fail(message);
    }
    if (!scanner.error().empty()) {
        return fail(String("CuraEngine reported an error: ") + scanner.error());
    }

    // Its G-code, with the header refilled, the edits made and the positions moved into the
    // printer's coordinates, goes to gcodeOut only when it has a layer and stays on the bed; the
    // segments (in the volume's frame, as the meshes) come from the same pass.
    const BedArea bed = BedArea::Of(settings.printer);
    std::ifstream in(output.path().c_str(), std::ios::binary);
    if (!in) {
        return fail("CuraEngine wrote no G-code.");
    }
    // gcodeOut is mostly a temporary file of the caller's: its folder, not its name, is one the
    // user knows.
    const auto cannot_write = [&] {
        // errno is saved first, before the path calls below can change it.
        const int error = errno;
        String folder = gcodeOut.getParentDirectory().path();
        // A trailing '/' is dropped, except on the root folder "/".
        if (folder.size() > 1 && folder.back() == '/') {
            folder = String(folder.view().substr(0, folder.size() - 1));
        }
        return fail(String("Cannot write the G-code in ") +
                    (folder.empty() ? String(".") : folder) + ": " + std::strerror(error));
    };
    SiblingOutput target(gcodeOut);
    if (!target.valid()) {
        return cannot_write();
    }
    Buffer<ToolpathSegment> produced;
    // The reader sees each line after editing and before shifting, so segments stay in the
    // volume's frame.
    CuraGCodeSegments reader(values.nozzle, values.filament_diameter, produced);
    std::string line;
    String edited;
    std::string shifted, moved;
    bool in_header = true;
    bool in_layer = false;  // CuraEngine's own moves; the snippets are the printer's already
    u64 count = 0;
    bool ok = true;
    // Turns false once a header bound or a move cannot be shifted; the run then fails at that
    // line.
    bool movable = true;
    while (ok && std::getline(in, line)) {
        // Lines are read one at a time, with a trailing '\r' stripped.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ++count;
        // The header is the leading run of ';' lines; the first empty or non-comment line ends it
        // for good.
        if (in_header) {
            if (line.empty() || line[0] != ';') {
                in_header = false;
            } else {
                ReplaceHeader(line, scanner.header());
                // With an unshifted bed, header lines pass as they are. Otherwise each bound is
                // moved by the origin, and a bound that cannot be moved fails the run at the check
                // below.
                movable = !bed.shifted() || ShiftHeaderBound(line, bed.origin_x, bed.origin_y);
            }
        }
        if (line.starts_with(";LAYER:")) {
            in_layer = true;
        } else if (line.starts_with(";TIME_ELAPSED:")) {
            in_layer = false;
        }
        edited.clear();
        // An edit may turn one line into several. Without an edit, the line is copied with its
        // line end.
        if (edit) {
            edit->line(StringView(line), edited);
        } else {
            edited.append(StringView(line));
            edited.append('\n');
        }
        const bool shift = in_layer && bed.shifted();
        shifted.clear();
        u32 start = 0;
        // Each line of the edited text goes to the reader. Inside a layer it is also moved by the
        // origin and collected: with origin -100, -100, X110 Y90 in the volume's frame becomes X10
        // Y-10.
        while (start < edited.size()) {
            u32 end = edited.view().indexOf('\n', start);
            if (end == StringView::npos) {
                end = edited.size();
            }
            const StringView part = edited.view().substr(start, end - start);
            reader.line(part);
            if (shift) {
                moved.assign(part.data(), part.size());
                movable = movable && ShiftMove(moved, bed.origin_x, bed.origin_y);
                shifted += moved;
                shifted += '\n';
            }
            start = end + 1;
        }
        if (!movable) {
            return fail(String("CuraEngine's G-code line ") + CuraEngineCommand::Number(count) +
                        " holds a position that cannot be moved into the printer's coordinates.");
        }
        // Layer lines are written shifted, others as edited. A failed write ends the loop and is
        // reported after it.
        ok = shift ? target.write(shifted.data(), shifted.size())
                   : target.write(edited.data(), edited.size());
        // Cancellation is checked once every 65,536 lines.
        if ((count & 0xFFFF) == 0 && log.isCancelled()) {
            return fail("Slicing was cancelled.", LogLevel::Warning);
        }
    }
    // in.bad() means a read error, not the end of the file.
    if (!ok || in.bad()) {
        return cannot_write();
    }
    // Both checks come before commit. On failure the destructor removes the partial file and
    // gcodeOut is left as it was.
    if (reader.layers() == 0) {
        return fail("CuraEngine produced no layer: the models may be empty, open or too thin.");
    }
    if (const String off = bed.overhang(scanner.header(), produced); !off.empty()) {
        return fail(off);
    }
    if (!target.commit()) {
        return cannot_write();
    }
    // Outputs are set only after a successful commit. segments is replaced, not appended to, and
    // null time or filament pointers are skipped.
    segments = std::move(produced);
    if (printTimeSeconds) {
        *printTimeSeconds = reader.printTimeSeconds();
    }
    if (filamentMillimeters) {
        *filamentMillimeters = reader.filamentMillimeters();
    }
    return true;
}

}  // namespace Kavro
