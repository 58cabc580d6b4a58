// Booleans of two overlapping spheres (20k, 200k and, with --with_2m, 2M triangles each):
// the "manifold" engine's runBoolean (conversions and checks included) against bare CGAL
// corefinement of the same meshes (exact-constructions kernel, as the engine uses, and the
// inexact-constructions kernel for comparison), and at 20k against OpenSCAD's whole process.
// Eight targets against one tool show the parallel speed-up. A model against an exact copy of
// itself, a box and a copy moved in the planes of four of its sides (overlapping coplanar
// faces), and a chain that feeds a rounded result back, are measured the same way. Prints each
// figure and the ratios (of the fastest repetition with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EngineRoundTrip.h"
#include "MeshFixtures.h"
#include "SolidMerge/SolidMergeManifold.h"

using namespace Kavro;
namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

// The test fixture's sphere (12 n^2 triangles) with positions rounded to float, as the engine
// stores them, so the bare CGAL runs see the same coordinates.
MeshDefinition Sphere(int n, double cx, double cy, double cz, double radius) {
    MeshDefinition mesh = Test::SphereMesh(n, Vector3d(cx, cy, cz), radius);
    for (auto& v : mesh.vertices) {
        for (u32 k = 0; k < 3; ++k) {
            v[k] = double(float(v[k]));
        }
    }
    return mesh;
}

// Grid sizes for about 20k, 200k and 2M triangles per sphere.
int GridFor(int triangles) {
    return int(std::lround(std::sqrt(triangles / 12.0)));
}

const std::pair<MeshDefinition, MeshDefinition>& Spheres(int triangles) {
    static std::map<int, std::pair<MeshDefinition, MeshDefinition>> cache;
    auto& pair = cache[triangles];
    if (pair.first.triangles.empty()) {
        const int n = GridFor(triangles);
        pair.first = Sphere(n, 0, 0, 0, 50);
        pair.second = Sphere(n, 30, 7, 5, 50);
    }
    return pair;
}

// The engine on target `a` and tool `b`, union (range 0 = 0) or difference, once per iteration.
void TimeEngine(benchmark::State& state, const MeshDefinition& a, const MeshDefinition& b) {
    SolidMergeManifold engine;
    SolidMergeParameters params;
    params.groups.emplace_back().push_back(a);
    params.groups.emplace_back().push_back(b);
    params.operation =
        state.range(0) == 0 ? BooleanOperation::e_union : BooleanOperation::e_subtract;
    for (auto _ : state) {
        params.output.clear();
        if (engine.runBoolean(params) != BooleanResult::e_success || params.output.empty() ||
            params.output[0].passed_through) {
            state.SkipWithError("boolean failed");
            break;
        }
    }
    state.counters["triangles_in"] = double(a.triangles.size());
    state.counters["triangles_out"] =
        params.output.empty() ? 0.0 : double(params.output[0].triangles.size());
}

void BM_Engine(benchmark::State& state) {
    const auto& [a, b] = Spheres(int(state.range(1)));
    TimeEngine(state, a, b);
}

// Eight copies of the first sphere (moved apart) against the second: the targets run in
// parallel, so this should take far less than eight single runs.
void BM_EngineEightTargets(benchmark::State& state) {
    const auto& [a, b] = Spheres(int(state.range(1)));
    SolidMergeManifold engine;
    SolidMergeParameters params;
    Buffer<MeshDefinition>& targets = params.groups.emplace_back();
    for (int i = 0; i < 8; ++i) {
        MeshDefinition& copy = targets.add(a);
        for (Vector3d& v : copy.vertices) {
            v[2] += 0.25 * i;
        }
    }
    params.groups.emplace_back().push_back(b);
    params.operation =
        state.range(0) == 0 ? BooleanOperation::e_union : BooleanOperation::e_subtract;
    for (auto _ : state) {
        params.output.clear();
        if (engine.runBoolean(params) != BooleanResult::e_success || params.output.size() != 8) {
            state.SkipWithError("boolean failed");
            break;
        }
    }
    state.counters["targets"] = 8;
}

template <class Kernel>
CGAL::Surface_mesh<typename Kernel::Point_3> ToSurfaceMesh(const MeshDefinition& mesh) {
    using Mesh = CGAL::Surface_mesh<typename Kernel::Point_3>;
    Mesh out;
    for (const Vector3d& v : mesh.vertices) {
        out.add_vertex(typename Kernel::Point_3(v[0], v[1], v[2]));
    }
    for (const auto& t : mesh.triangles) {
        out.add_face(typename Mesh::Vertex_index(t[0]), typename Mesh::Vertex_index(t[1]),
                     typename Mesh::Vertex_index(t[2]));
    }
    return out;
}

// Bare corefinement, in place (as the engine does). The operands are built afresh outside the
// timing for every run (corefinement changes them, and copies would share lazy exact values
// already computed by earlier runs).
template <class Kernel>
void TimeCgal(benchmark::State& state, const MeshDefinition& a, const MeshDefinition& b) {
    std::size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ca = ToSurfaceMesh<Kernel>(a);
        auto cb = ToSurfaceMesh<Kernel>(b);
        state.ResumeTiming();
        const bool ok = state.range(0) == 0 ? PMP::corefine_and_compute_union(ca, cb, ca)
                                            : PMP::corefine_and_compute_difference(ca, cb, ca);
        if (!ok) {
            state.SkipWithError("corefinement refused");
            break;
        }
        faces = ca.number_of_faces();
    }
    state.counters["triangles_in"] = double(a.triangles.size());
    state.counters["triangles_out"] = double(faces);
}

template <class Kernel>
void BM_Cgal(benchmark::State& state) {
    const auto& [a, b] = Spheres(int(state.range(1)));
    TimeCgal<Kernel>(state, a, b);
}

// OpenSCAD's whole process: start, import both STL files, union, write the result.
void OpenSCADUnion(benchmark::State& state, const MeshDefinition& a, const MeshDefinition& b) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "kavro-solidmerge-bench";
    std::filesystem::create_directories(dir);
    Test::WriteBinaryStl(dir / "a.stl", a);
    Test::WriteBinaryStl(dir / "b.stl", b);
    {
        std::ofstream scad(dir / "union.scad");
        scad << "union() { import(\"a.stl\"); import(\"b.stl\"); }\n";
    }
    const std::string command =
        "cd '" + dir.string() + "' && openscad -o out.stl union.scad > openscad.log 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("openscad failed (see openscad.log)");
            break;
        }
    }
    state.counters["triangles_in"] = double(a.triangles.size());
}

void BM_OpenSCAD(benchmark::State& state) {
    const auto& [a, b] = Spheres(int(state.range(1)));
    OpenSCADUnion(state, a, b);
}

// A model against an exact copy of itself (a common step): the engine answers without
// corefinement; CGAL alone, and OpenSCAD, work through every coincident face.
void BM_EngineIdentical(benchmark::State& state) {
    const MeshDefinition& a = Spheres(int(state.range(1))).first;
    TimeEngine(state, a, a);
}

void BM_CgalIdentical(benchmark::State& state) {
    const MeshDefinition& a = Spheres(int(state.range(1))).first;
    TimeCgal<CGAL::Epeck>(state, a, a);
}

void BM_OpenSCADIdentical(benchmark::State& state) {
    const MeshDefinition& a = Spheres(int(state.range(1))).first;
    OpenSCADUnion(state, a, a);
}

// A box with every side cut into an n x n grid (12 n^2 triangles), and a copy moved along x by
// 0.3 of its size: the four sides parallel to x lie in the same planes as the copy's and
// overlap them, so corefinement meets thousands of coplanar triangle pairs.
const std::pair<MeshDefinition, MeshDefinition>& ShiftedBoxes(int triangles) {
    static std::map<int, std::pair<MeshDefinition, MeshDefinition>> cache;
    auto& pair = cache[triangles];
    if (pair.first.triangles.empty()) {
        const MeshDefinition box = Test::GridBoxMesh(GridFor(triangles), Vector3d(0, 0, 0), 25.0);
        pair.first = box;
        pair.second = Test::Moved(box, Vector3d(15.0, 0, 0));
        for (MeshDefinition* mesh : {&pair.first, &pair.second}) {
            for (auto& v : mesh->vertices) {
                for (u32 k = 0; k < 3; ++k) {
                    v[k] = double(float(v[k]));
                }
            }
        }
    }
    return pair;
}

void BM_EngineShifted(benchmark::State& state) {
    const auto& [a, b] = ShiftedBoxes(int(state.range(1)));
    TimeEngine(state, a, b);
}

void BM_CgalShifted(benchmark::State& state) {
    const auto& [a, b] = ShiftedBoxes(int(state.range(1)));
    TimeCgal<CGAL::Epeck>(state, a, b);
}

void BM_OpenSCADShifted(benchmark::State& state) {
    const auto& [a, b] = ShiftedBoxes(int(state.range(1)));
    OpenSCADUnion(state, a, b);
}

// The chain: a curved model (a dozen spheres and cylinders) united with an offset copy of
// itself, the result rounded to floats as the scene keeps it, then united with a third solid.
// The engine mends the slivers the rounding folded; bare CGAL goes on from the exact union in
// memory, which the engine cannot keep between calls.
struct Chain {
    MeshDefinition sum;  // the engine's union of the model and its copy
    MeshDefinition model, copy, third;
};

const Chain& ChainOperands() {
    static const Chain chain = [] {
        Chain c;
        std::vector<MeshDefinition> parts = Test::CurvedModelParts();
        const MeshDefinition first = parts.front();
        parts.erase(parts.begin());
        c.model = Test::RunEngine(BooleanOperation::e_union, first, parts).mesh;
        c.copy = Test::Moved(c.model, Vector3d(3.3, 2.1, 1.7));
        c.sum = Test::RunEngine(BooleanOperation::e_union, c.model, {c.copy}).mesh;
        c.third = Test::UvSphereMesh(Vector3d(8, 4, 3), 12, 40);
        return c;
    }();
    return chain;
}

void BM_EngineChained(benchmark::State& state) {
    const Chain& chain = ChainOperands();
    for (auto _ : state) {
        const Test::EngineResult r =
            Test::RunEngine(BooleanOperation::e_union, chain.sum, {chain.third});
        if (r.code != BooleanResult::e_success || r.mesh.passed_through) {
            state.SkipWithError("boolean failed");
            break;
        }
    }
    state.counters["triangles_in"] = double(chain.sum.triangles.size());
}

void BM_CgalChained(benchmark::State& state) {
    const Chain& chain = ChainOperands();
    using Mesh = CGAL::Surface_mesh<CGAL::Epeck::Point_3>;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh sum = ToSurfaceMesh<CGAL::Epeck>(chain.model);
        Mesh copy = ToSurfaceMesh<CGAL::Epeck>(chain.copy);
        Mesh third = ToSurfaceMesh<CGAL::Epeck>(chain.third);
        PMP::corefine_and_compute_union(sum, copy, sum);
        state.ResumeTiming();
        if (!PMP::corefine_and_compute_union(sum, third, sum)) {
            state.SkipWithError("corefinement refused");
            break;
        }
    }
    state.counters["triangles_in"] = double(chain.sum.triangles.size());
}

void BM_OpenSCADChained(benchmark::State& state) {
    const Chain& chain = ChainOperands();
    OpenSCADUnion(state, chain.sum, chain.third);
}

bool g_with2M = false;

void Sizes(benchmark::internal::Benchmark* b) {
    for (int op : {0, 1}) {
        for (int triangles : {20000, 200000}) {
            b->Args({op, triangles});
        }
        if (g_with2M) {
            b->Args({op, 2000000});
        }
    }
    b->Unit(benchmark::kMillisecond)->ArgNames({"difference", "triangles"})->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    // --with_2m adds the 2M-triangle spheres (several minutes per operation).
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--with_2m") == 0) {
            g_with2M = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = int(args.size());
    benchmark::RegisterBenchmark("BM_Engine", BM_Engine)->Apply(Sizes);
    benchmark::RegisterBenchmark("BM_EngineEightTargets", BM_EngineEightTargets)
        ->Args({0, 20000})
        ->Args({1, 20000})
        ->ArgNames({"difference", "triangles"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Cgal<CGAL::Epeck>", BM_Cgal<CGAL::Epeck>)->Apply(Sizes);
    benchmark::RegisterBenchmark("BM_Cgal<CGAL::Epick>", BM_Cgal<CGAL::Epick>)->Apply(Sizes);
    // OpenSCAD's process runs once per case (seconds each), on the union only.
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Args({0, 20000})
            ->ArgNames({"difference", "triangles"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    };
    benchmark::RegisterBenchmark("BM_OpenSCAD", BM_OpenSCAD)->Apply(once);
    const auto small = [](benchmark::internal::Benchmark* b) {
        b->Args({0, 20000})
            ->Args({1, 20000})
            ->ArgNames({"difference", "triangles"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    benchmark::RegisterBenchmark("BM_EngineIdentical", BM_EngineIdentical)->Apply(small);
    benchmark::RegisterBenchmark("BM_CgalIdentical", BM_CgalIdentical)->Apply(small);
    benchmark::RegisterBenchmark("BM_OpenSCADIdentical", BM_OpenSCADIdentical)->Apply(once);
    benchmark::RegisterBenchmark("BM_EngineShifted", BM_EngineShifted)->Apply(small);
    benchmark::RegisterBenchmark("BM_CgalShifted", BM_CgalShifted)->Apply(small);
    benchmark::RegisterBenchmark("BM_OpenSCADShifted", BM_OpenSCADShifted)->Apply(once);
    benchmark::RegisterBenchmark("BM_EngineChained", BM_EngineChained)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_CgalChained", BM_CgalChained)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_OpenSCADChained", BM_OpenSCADChained)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    return Kavro::Bench::RunWithRatios(
        count, args.data(),
        {{"BM_Engine", "BM_Cgal<CGAL::Epeck>", "engine time / bare CGAL (Epeck)", true},
         {"BM_Engine", "BM_Cgal<CGAL::Epick>", "engine time / bare CGAL (Epick)", true},
         {"BM_Engine", "BM_OpenSCAD", "faster than OpenSCAD 2021"},
         {"BM_EngineIdentical", "BM_CgalIdentical", "engine time / bare CGAL (Epeck)", true},
         {"BM_EngineIdentical", "BM_OpenSCADIdentical", "faster than OpenSCAD 2021"},
         {"BM_EngineShifted", "BM_CgalShifted", "engine time / bare CGAL (Epeck)", true},
         {"BM_EngineShifted", "BM_OpenSCADShifted", "faster than OpenSCAD 2021"},
         {"BM_EngineChained", "BM_CgalChained", "engine time / bare CGAL (Epeck)", true},
         {"BM_EngineChained", "BM_OpenSCADChained", "faster than OpenSCAD 2021"}});
}
