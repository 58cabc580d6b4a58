// GCodeFactory::readFile on a realistic G-code file of 100 MB (walls, infill, retracting travel,
// layers, comments) made in the run, against `wc -l` on the same warm file; and the peak heap
// the read adds per move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Beadline/GCodeFactory.h"
#include "HeapCounter.h"
#include "RatioReporter.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"

namespace {

using namespace Kavro;

// 100 MiB: 100 shifted left by 20 bits.
constexpr size_t kTargetBytes = size_t(100) << 20;

const std::string& GCodePath() {
    // Generated inside a static initialiser, so the file is written once per process however many
    // benchmarks ask for it.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path file =
            std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "kavro-gcode-read-bench.gcode";
        FILE* out = std::fopen(file.c_str(), "wb");
        std::string text =
            ";FLAVOR:Marlin\n;Generated for the G-code read benchmark\nM140 S60\n"
            "M104 S210\nG28\nG90\nM82\nG92 E0\n";
        char line[128];
        double e = 0;
        auto extrude = [&](double x, double y) {
            // Extrusion is absolute (M82), so each move adds 0.0332 to the running E.
            e += 0.0332;
            std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f E%.5f\n", x, y, e);
            text += line;
        };
        auto travel = [&](double x, double y) {
            // Retracts to 0.8 below the current E, travels, then restores E, so a travel leaves
            // the running total unchanged.
            std::snprintf(line, sizeof line,
                          "G1 F2400 E%.5f\nG0 F9000 X%.3f Y%.3f\nG1 F2400 "
                          "E%.5f\n",
                          e - 0.8, x, y, e);
            text += line;
        };
        size_t written = 0;
        // written counts only flushed bytes, so the loop stops once flushed plus buffered text
        // reach 100 MiB.
        for (int layer = 0; written + text.size() < kTargetBytes; ++layer) {
            const double z = 0.2 + 0.2 * layer;
            std::snprintf(line, sizeof line, ";LAYER:%d\nG0 F9000 Z%.2f\n", layer, z);
            text += line;
            for (int part = 0; part < 4; ++part) {
                // Four parts centred at (60, 60), (110, 60), (60, 110) and (110, 110).
                const double cx = 60 + 50 * (part % 2), cy = 60 + 50 * (part / 2);
                text += ";TYPE:WALL-OUTER\n";
                travel(cx + 20, cy);
                // 120 extrusions around a circle of radius 20, ending where the travel started,
                // since k = 120 gives an angle of 2 pi.
                for (int k = 1; k <= 120; ++k) {
                    const double a = k * 2 * 3.14159265358979 / 120;
                    extrude(cx + 20 * std::cos(a), cy + 20 * std::sin(a));
                }
                text += ";TYPE:FILL\n";
                travel(cx - 18, cy - 18);
                // 90 lines alternate between x = cx - 18 and cx + 18 in steps of 0.4 in y,
                // covering cy - 18 to cy + 17.6.
                for (int k = 0; k < 90; ++k) {
                    extrude((k % 2) ? cx + 18 : cx - 18, cy - 18 + 0.4 * k);
                }
            }
            // Flushing once the buffer passes 8 MiB keeps memory bounded while the file grows to
            // its target.
            if (text.size() > (8 << 20)) {
                written += std::fwrite(text.data(), 1, text.size(), out);
                text.clear();
            }
        }
        // The footer comes after the loop, so the file ends slightly past the target.
        text += "M104 S0\nM140 S0\nM84\n";
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        return file.string();
    }();
    return path;
}

void BM_GCodeFactoryRead(benchmark::State& state) {
    const std::string& path = GCodePath();
    u64 moves = 0;
    long long peak_added = 0;
    for (auto _ : state) {
        // Building the lookup and parameters is not timed; the heap baseline and peak reset come
        // last, so the peak reflects the read alone.
        state.PauseTiming();
        auto lookup = std::make_unique<DesignObjectLookup>();
        FactoryParameters parameters;
        parameters.setFile(File(StringView(path)));
        parameters.lookup = lookup.get();
        const long long before = Kavro::Bench::HeapCurrent();
        Kavro::Bench::ResetHeapPeak();
        state.ResumeTiming();

        if (!GCodeFactory::DefaultFactory()->readFile(parameters)) {
            state.SkipWithError("the file could not be read");
            return;
        }

        state.PauseTiming();
        // The largest heap growth over all iterations, measured from the level just before each
        // read.
        peak_added = std::max(peak_added, Kavro::Bench::HeapPeak() - before);
        moves = 0;
        // Moves are counted as the vertices of every layer under each model the read produced,
        // while timing is paused.
        for (const Model& scene : lookup->getModelsByID(parameters.models)) {
            for (const Model& layer : scene.children()) {
                moves += layer.getGeometry()->vertexCount();
            }
        }
        // Freed while paused, so the release is not timed and the next read starts from the same
        // heap.
        lookup.reset();
        state.ResumeTiming();
    }
    // Throughput is iterations times the file size.
    state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(path));
    state.counters["moves"] = double(moves);
    state.counters["peak_bytes_per_move"] = moves ? double(peak_added) / moves : 0.0;
    std::printf("read %llu moves: peak heap %.1f MiB, %.1f bytes per move (target: under 64)\n",
                static_cast<unsigned long long>(moves), double(peak_added) / (1024.0 * 1024.0),
                moves ? double(peak_added) / moves : 0.0);
}
BENCHMARK(BM_GCodeFactoryRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WcLines(benchmark::State& state) {
    const std::string command = "wc -l '" + GCodePath() + "' > /dev/null";
    // One untimed run must succeed before timing starts; the timed runs ignore their result and
    // each pays for starting a shell.
    if (std::system(command.c_str()) != 0) {  // warms the file too
        state.SkipWithError("wc failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(GCodePath()));
}
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Writes the file before any benchmark, so its generation is never timed.
    GCodePath();
    const int result = Kavro::Bench::RunWithRatios(
        argc, argv,
        {{"BM_GCodeFactoryRead", "BM_WcLines", "wc -l's time (target: at most 3)", true}});
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot change the exit code.
    std::filesystem::remove(GCodePath(), ignored);
    return result;
}
