// Reads a binary STL of one million triangles into a scene, against assimp's importer on the
// same file (assimp is a benchmark peer only). Before the timed runs, the peak resident memory
// each reader adds is measured once and printed per triangle (the target: under 100 bytes; the
// geometry alone needs 96: a float position and normal per corner and two index channels).
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include "RatioReporter.h"
#include "ReadBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Filegate/ModelFactory.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"

namespace {

constexpr unsigned kTriangles = 1'000'000;

// A wavy sheet of triangles, written once per run.
const std::string& StlPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path folder = tmp && *tmp ? tmp : "/tmp";
        folder /= "kavro_stl_bench";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "million.stl").string();
        std::vector<unsigned char> bytes(84 + std::size_t(kTriangles) * 50, 0);
        std::memcpy(bytes.data(), "bench", 5);
        const unsigned count = kTriangles;
        std::memcpy(bytes.data() + 80, &count, 4);
        unsigned char* p = bytes.data() + 84;
        const unsigned side = 708;  // 708 * 708 * 2 > 1e6
        for (unsigned t = 0; t < kTriangles; ++t, p += 50) {
            const unsigned cell = t / 2;
            const float x = float(cell % side), y = float(cell / side);
            const float z = 0.1f * float((cell * 2654435761u) % 97);
            float v[12] = {0, 0, 1, x, y, z, x + 1, y, z, x, y + 1, z};
            if (t % 2) {
                v[3] = x + 1;
                v[4] = y + 1;
            }
            std::memcpy(p, v, 48);
        }
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }();
    return path;
}

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
long long StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0) {
            return std::atoll(line.c_str() + length) * 1024;
        }
    }
    return 0;
}

// The peak resident memory `read` adds, per triangle of the file; negative where the system
// cannot reset its peak.
template <class Read>
double PeakBytesPerTriangle(Read read) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak starts again from the present size
        if (!reset.flush()) {
            return -1;
        }
    }
    const long long before = StatusBytes("VmRSS:");
    read();
    return double(StatusBytes("VmHWM:") - before) / kTriangles;
}

bool KavroRead() {
    Kavro::DesignObjectLookup lookup;
    Kavro::Buffer<Kavro::UUID> models;
    return Kavro::ModelFactory::DefaultFactory().readFileWithDefaultSettings(
        Kavro::File(StlPath().c_str()), lookup, models);
}

void BM_KavroStlRead(benchmark::State& state) {
    Kavro::Bench::MeasureFactoryRead(state, Kavro::ModelFactory::DefaultFactory(), StlPath(),
                                     kTriangles);
}
BENCHMARK(BM_KavroStlRead)->Unit(benchmark::kMillisecond);

void BM_AssimpStlRead(benchmark::State& state) {
    Kavro::Bench::MeasureAssimpRead(state, StlPath(), kTriangles);
}
BENCHMARK(BM_AssimpStlRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Measured first, while the heap is fresh.
    const double ours = PeakBytesPerTriangle([] { KavroRead(); });
    const double peer = PeakBytesPerTriangle([] {
        Assimp::Importer importer;
        importer.ReadFile(StlPath(), 0);
    });
    const int result = Kavro::Bench::RunWithRatios(
        argc, argv, {{"BM_KavroStlRead", "BM_AssimpStlRead"}}, [ours, peer] {
            std::printf(
                "STL read, peak memory added per triangle: %.1f bytes (assimp %.1f; "
                "target under 100)\n",
                ours, peer);
        });
    std::error_code ignored;
    std::filesystem::remove(StlPath(), ignored);
    return result;
}
