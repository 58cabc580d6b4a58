// The CuraEngine backend's slice against the same CuraEngine command line run bare (the same
// STL files, arguments and thread count, no segments, no header refill): what the backend adds
// around the program. A 20 mm cube and a sphere of 200,000 triangles, the sphere also on a delta
// (a hexagonal bed centred on 0,0: every position moved into its coordinates and checked against
// the hexagon).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>

#include "CuraEngineAdapter/CuraEngineBackend.h"
#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "Filegate/StlCodec.h"
#include "Plintor/File.h"
#include "Plintor/ProcessRunner.h"
#include "RatioReporter.h"

namespace {

using namespace Kavro;

// Uses TMPDIR when set and non-empty, else /tmp, and creates the folder on every call so either
// benchmark can write there first.
std::filesystem::path Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = tmp && *tmp ? tmp : "/tmp";
    folder /= "kavro_curaengine_bench";
    std::filesystem::create_directories(folder);
    return folder;
}

MeshDefinition Cube() {
    MeshDefinition mesh;
    // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, so vertex 5 (binary 101) is (120, 100,
    // 20): a 20 mm cube from 100 to 120 in x and y, standing on z = 0.
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back(
            Vector3d{(i & 1) ? 120.0 : 100.0, (i & 2) ? 120.0 : 100.0, (i & 4) ? 20.0 : 0.0});
    }
    // Twelve triangles, two per face, over those eight corners.
    const u32 t[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& tri : t) {
        mesh.triangles.push_back(Vector<3, u32>{tri[0], tri[1], tri[2]});
    }
    return mesh;
}

// A UV sphere of radius 25 mm resting on the bed: 2 x 400 x 250 = 200,000 triangles.
MeshDefinition Sphere() {
    // 251 stacks leave 250 rings of 400 vertices between the two poles, 100,002 vertices in all.
    constexpr u32 slices = 400, stacks = 251;
    const double r = 25, cx = 110, cy = 110, cz = 25;
    MeshDefinition mesh;
    mesh.vertices.push_back(Vector3d{cx, cy, cz - r});
    // phi runs from pi/251 to 250pi/251, skipping the poles, and z = cz - r cos(phi) rises from
    // just above the bottom pole at z = 0.
    for (u32 i = 1; i < stacks; ++i) {
        const double phi = std::numbers::pi * i / stacks;
        for (u32 j = 0; j < slices; ++j) {
            const double theta = 2 * std::numbers::pi * j / slices;
            mesh.vertices.push_back(Vector3d{cx + r * std::sin(phi) * std::cos(theta),
                                             cy + r * std::sin(phi) * std::sin(theta),
                                             cz - r * std::cos(phi)});
        }
    }
    const u32 top = mesh.vertices.size();
    mesh.vertices.push_back(Vector3d{cx, cy, cz + r});
    // Index of vertex j on ring i, counted from 1 after the bottom pole; j % slices wraps j = 400
    // back to 0 to close each ring.
    const auto ring = [](u32 i, u32 j) { return 1 + (i - 1) * slices + j % slices; };
    // Each pole fans 400 triangles to its nearest ring, 800 in all.
    for (u32 j = 0; j < slices; ++j) {
        mesh.triangles.push_back(Vector<3, u32>{0, ring(1, j + 1), ring(1, j)});
        mesh.triangles.push_back(Vector<3, u32>{top, ring(stacks - 1, j), ring(stacks - 1, j + 1)});
    }
    // 249 bands lie between the 250 rings, with two triangles per quad: 249 x 800 = 199,200, which
    // with the 800 cap triangles makes 200,000.
    for (u32 i = 1; i + 1 < stacks; ++i) {
        for (u32 j = 0; j < slices; ++j) {
            mesh.triangles.push_back(
                Vector<3, u32>{ring(i, j), ring(i, j + 1), ring(i + 1, j + 1)});
            mesh.triangles.push_back(
                Vector<3, u32>{ring(i, j), ring(i + 1, j + 1), ring(i + 1, j)});
        }
    }
    return mesh;
}

// 0: the cube, 1: the sphere, 2: the sphere on the delta.
const MeshDefinition& Mesh(int which) {
    // Built once and shared by both benchmarks; case 2 reuses the sphere, and only its settings
    // differ.
    static const MeshDefinition cube = Cube();
    static const MeshDefinition sphere = Sphere();
    return which == 0 ? cube : sphere;
}

PrintSettings Settings(int which) {
    PrintSettings settings;
    // The hexagon's corners reach plus or minus 138 in x and plus or minus 120 in y, a span of 276
    // by 240 that machine_width 0.276 and machine_depth 0.24 match.
    if (which == 2) {
        settings.printer.machine_width = 0.276;
        settings.printer.machine_depth = 0.24;
        settings.printer.extras.emplace_back(
            String("printable_area"), String("-69x-120,-138x0,-69x120,69x120,138x0,69x-120"));
    }
    settings.syncFilamentsToExtruderCount();
    return settings;
}

u32 Threads(int which) {
    // hardware_concurrency may return 0 when it cannot tell, so it is raised to at least 1 before
    // it caps the thread count.
    return CuraEngineCommand::ThreadsFor(Mesh(which).triangles.size(),
                                         std::max(1u, std::thread::hardware_concurrency()));
}

void BM_CuraEngineBackendSlice(benchmark::State& state) {
    CuraEngineBackend backend;
    const Buffer<MeshDefinition> meshes{Mesh(int(state.range(0)))};
    const PrintSettings settings = Settings(int(state.range(0)));
    const File out(String((Folder() / "backend.gcode").string()));
    for (auto _ : state) {
        Buffer<ToolpathSegment> segments;
        double seconds = NAN, filament = NAN;
        if (!backend.slice(meshes, settings, out, segments, {}, &seconds, &filament)) {
            // SkipWithError needs the loop left straight away, hence the break.
            state.SkipWithError("slice failed (is CuraEngine installed?)");
            break;
        }
        benchmark::DoNotOptimize(segments.data());
    }
}

void BM_CuraEngineBare(benchmark::State& state) {
    const int which = int(state.range(0));
    const MeshDefinition& mesh = Mesh(which);
    const std::filesystem::path folder = Folder();
    String stl;
    // The binary STL is written once, before the timed loop, with each vertex narrowed to float as
    // the format stores it.
    StlCodec::WriteBinaryHeader(stl, mesh.triangles.size(), "bench");
    for (const Vector<3, u32>& t : mesh.triangles) {
        StlCodec::Triangle tri{};
        for (int i = 0; i < 3; ++i) {
            const Vector3d& v = mesh.vertices[t[i]];
            tri.v[i] = Vector3f{float(v[0]), float(v[1]), float(v[2])};
        }
        StlCodec::AppendBinary(stl, tri);
    }
    const std::string stl_path = (folder / ("bare_" + std::to_string(which) + ".stl")).string();
    File(String(stl_path)).writeData(stl);
    Buffer<LogMessage> notes;
    const PrintSettings settings = Settings(which);
    // Built from the same settings the backend receives, so the bare run gets the same arguments,
    // mesh position and thread count.
    CuraEngineJob job = CuraEngineCommand::FromSettings(settings, notes);
    job.meshes.push_back({String(stl_path), CuraEngineCommand::MeshPosition(settings)});
    ProcessRequest request;
    request.program = CuraEngineOptions::ResolvedProgram();
    request.arguments =
        CuraEngineCommand::Arguments(job, CuraEngineOptions::ResolvedDefinitions(),
                                     String((folder / "bare.gcode").string()), Threads(which));
    // The child runs under the C locale whatever the host's setting.
    request.environment = {String("LC_ALL=C")};
    for (auto _ : state) {
        const ProcessResult result = ProcessRunner::Run(request);
        // A nonzero exit or a failed start skips the benchmark; only the process run is timed, and
        // nothing here reads its output.
        if (!result.exitedWith(0)) {
            state.SkipWithError("CuraEngine failed (is it installed?)");
            break;
        }
    }
}

// Two iterations in each of three repetitions keep the slow external runs few; 0 is the cube, 1
// the sphere and 2 the sphere on the delta.
BENCHMARK(BM_CuraEngineBackendSlice)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3);
BENCHMARK(BM_CuraEngineBare)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    // Pairs the backend and bare runs for the ratio, and the lambda prints the thread count chosen
    // for each mesh.
    return Kavro::Bench::RunWithRatios(
        argc, argv,
        {{"BM_CuraEngineBackendSlice", "BM_CuraEngineBare",
          "the bare CuraEngine run (target <= 1.15)", true}},
        [] {
            std::printf(
                "CuraEngine threads (-m): 2 below 25,000 triangles, one more per 25,000, at most "
                "the cores: cube (%u triangles) -m%u, sphere (%u triangles) -m%u\n",
                Mesh(0).triangles.size(), Threads(0), Mesh(1).triangles.size(), Threads(1));
        });
}
