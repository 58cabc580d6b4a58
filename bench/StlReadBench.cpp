// Reads a binary STL of one million triangles into a scene, against assimp's importer on the
// same file (assimp is a benchmark peer only).
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

void BM_KavroStlRead(benchmark::State& state) {
    const Kavro::File file(StlPath().c_str());
    for (auto _ : state) {
        Kavro::DesignObjectLookup lookup;
        Kavro::Buffer<Kavro::UUID> models;
        if (!Kavro::ModelFactory::DefaultFactory().readFileWithDefaultSettings(file, lookup,
                                                                               models)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(models.data());
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_KavroStlRead)->Unit(benchmark::kMillisecond);

void BM_AssimpStlRead(benchmark::State& state) {
    const std::string& path = StlPath();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp read failed");
            break;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mVertices);
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_AssimpStlRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int result =
        Kavro::Bench::RunWithRatios(argc, argv, {{"BM_KavroStlRead", "BM_AssimpStlRead"}});
    std::error_code ignored;
    std::filesystem::remove(StlPath(), ignored);
    return result;
}
