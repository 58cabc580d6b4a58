// PrintToolpath::populate on a realistic toolpath of 5 million segments: segments per second
// and the peak heap memory populate adds, per segment.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>

#include "Beadline/PrintToolpath.h"
#include "HeapCounter.h"

namespace {

using namespace Kavro;

// Layers of 0.2 mm: walls, skin or infill, occasional support, joined by travel moves and
// broken by undrawn (NaN width) moves, as a slicer emits them.
Buffer<ToolpathSegment> MakeToolpath(u32 count) {
    // Generates a fixed-seed toolpath once, then, in each iteration, populates a fresh
    // PrintToolpath from it. Only populate is timed, and the heap counters are read around it.
    // Building and tearing down the model tree happen while timing is paused, so their time and
    // their memory stay out of the figures. The largest heap growth over the five iterations
    // becomes the peak counters.
    Buffer<ToolpathSegment> segments;
    segments.reserve(count);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> step(-1.5, 1.5);
    // Infill appears three times in nine and inner walls twice, so random() % 9 picks infill a
    // third of the time.
    const PrintFeature kMix[] = {
        PrintFeature::e_outer_wall, PrintFeature::e_inner_wall, PrintFeature::e_inner_wall,
        PrintFeature::e_infill,     PrintFeature::e_infill,     PrintFeature::e_infill,
        PrintFeature::e_skin,       PrintFeature::e_support,    PrintFeature::e_skirt_brim};
    double x = 100.0;
    double y = 100.0;
    double z = 0.2;
    u32 run = 0;
    PrintFeature feature = PrintFeature::e_outer_wall;
    // Travel moves count toward count, and the loop can stop part-way through a run.
    while (segments.size() < count) {
        if (run == 0) {
            // Between features: a travel move, sometimes an undrawn retract.
            ToolpathSegment travel;
            travel.feature = (random() % 3 == 0) ? PrintFeature::e_travel_retract
                                                 : PrintFeature::e_travel_combing;
            x += step(random) * 5;
            y += step(random) * 5;
            travel.x = x;
            travel.y = y;
            travel.z = z;
            // A quarter of travels get NaN width and, from the line above, a third are retracts.
            travel.width = (random() % 4 == 0) ? std::numeric_limits<double>::quiet_NaN() : 0.4;
            travel.layer_height = 0.2;
            travel.speed = 150.0;
            segments.push_back(travel);
            feature = kMix[random() % std::size(kMix)];
            // A feature run lasts 20 to 219 segments, and one travel in 50 starts a new 0.2 mm
            // layer.
            run = 20 + random() % 200;
            if (random() % 50 == 0) {
                z += 0.2;
            }
            continue;
        }
        ToolpathSegment s;
        s.feature = feature;
        x += step(random);
        y += step(random);
        s.x = x;
        s.y = y;
        s.z = z;
        s.width = 0.45;
        s.layer_height = 0.2;
        s.speed = feature == PrintFeature::e_infill ? 120.0 : 45.0;
        segments.push_back(s);
        --run;
    }
    return segments;
}

void BM_PrintToolpathPopulate(benchmark::State& state) {
    const u32 count = static_cast<u32>(state.range(0));
    const Buffer<ToolpathSegment> segments = MakeToolpath(count);
    long long peak_added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<Model>(Model::CreateRoot("scene"));
        PrintToolpath toolpath(root->createChild());
        // The toolpath is constructed before the baseline is taken, so its own allocation is
        // excluded. The peak is reset just before timing resumes.
        const long long before = Kavro::Bench::HeapCurrent();
        Kavro::Bench::ResetHeapPeak();
        state.ResumeTiming();

        toolpath.populate(segments);

        state.PauseTiming();
        peak_added = std::max(peak_added, Kavro::Bench::HeapPeak() - before);
        benchmark::DoNotOptimize(toolpath.model().childCount());
        // Dropping the tree while paused returns the heap to the same baseline for the next
        // iteration.
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // kIsIterationInvariantRate multiplies by the iteration count and divides by elapsed time,
    // which gives segments per second.
    state.counters["segments_per_s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = double(peak_added) / (1024.0 * 1024.0);
    // For example, a peak growth of 320000000 bytes over 5000000 segments is 64 bytes per segment.
    state.counters["peak_bytes_per_segment"] = double(peak_added) / count;
    std::printf(
        "populate %u segments: peak memory %.1f MiB, %.1f bytes per segment "
        "(target: under 64; speed target: 20 million segments/s)\n",
        count, double(peak_added) / (1024.0 * 1024.0), double(peak_added) / count);
}

BENCHMARK(BM_PrintToolpathPopulate)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
