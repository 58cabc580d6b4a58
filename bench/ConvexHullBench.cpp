// QuickHull against qhull's library on the same random points: uniform in a ball and on a
// sphere, 100k and 1M points. Prints each figure and the ratio to qhull.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <libqhull_r/qhull_ra.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ShellWrap/QuickHull.h"

using namespace Kavro;

namespace {

enum Shape { kBall = 0, kSphere = 1 };

const Buffer<Vector3d>& Points(int shape, int count) {
    // Keyed by shape and count, so both benchmarks and their repeated runs share one point set per
    // size; the seed also varies with both.
    static std::map<std::pair<int, int>, Buffer<Vector3d>> cache;
    auto& points = cache[{shape, count}];
    if (points.empty()) {
        std::mt19937_64 rng(1234 + count + shape);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (int i = 0; i < count; ++i) {
            // A normalised vector of three normal samples points in a uniformly random direction,
            // here scaled to radius 100.
            const Vector3d direction =
                Vector3d(normal(rng), normal(rng), normal(rng)).normalized() * 100.0;
            // In the ball the radius is scaled by the cube root of a uniform sample, which spreads
            // points evenly by volume; on the sphere every point lies on the surface, so every one
            // is a hull vertex.
            points.push_back(shape == kSphere ? direction : direction * std::cbrt(uniform(rng)));
        }
    }
    return points;
}

void BM_QuickHull(benchmark::State& state) {
    const auto& points = Points(int(state.range(0)), int(state.range(1)));
    Buffer<Vector<3, unsigned int>> triangles;
    for (auto _ : state) {
        QuickHull<double>::Build(points, triangles, 1e-9);
        benchmark::DoNotOptimize(triangles.data());
    }
    // Taken from the last build, after the loop, so the two hulls' sizes can be compared.
    state.counters["triangles"] = triangles.size();
}

void BM_Qhull(benchmark::State& state) {
    const auto& points = Points(int(state.range(0)), int(state.range(1)));
    std::vector<coordT> coords;
    // Flattened to x, y, z triples once, outside the timed loop.
    for (const auto& p : points) {
        coords.insert(coords.end(), {p.x(), p.y(), p.z()});
    }
    int facets = 0;
    for (auto _ : state) {
        qhT qhData;
        qhT* qh = &qhData;
        qh_zero(qh, stderr);
        // Qt asks for triangulated output, so the facet count compares with triangles; the array
        // is writable because qh_new_qhull takes a non-const char pointer.
        char command[] = "qhull Qt";
        if (qh_new_qhull(qh, 3, int(points.size()), coords.data(), False, command, nullptr,
                         stderr) == 0) {
            facets = qh->num_facets;
        }
        // Both frees sit inside the timed loop, so qhull's teardown is timed along with its build.
        qh_freeqhull(qh, !qh_ALL);
        int curlong = 0, totlong = 0;
        qh_memfreeshort(qh, &curlong, &totlong);
    }
    state.counters["triangles"] = facets;
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int shape : {kBall, kSphere}) {
        for (int count : {100000, 1000000}) {
            b->Args({shape, count});
        }
    }
    // The first argument is shown as sphere: 0 for the ball, 1 for the sphere.
    b->Unit(benchmark::kMillisecond)->ArgNames({"sphere", "points"});
}
BENCHMARK(BM_QuickHull)->Apply(Sizes);
BENCHMARK(BM_Qhull)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    return Kavro::Bench::RunWithRatios(argc, argv, {{"BM_QuickHull", "BM_Qhull", "qhull's speed"}});
}
