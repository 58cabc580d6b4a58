// glTF: reads a .glb of about one million triangles as Open does, against assimp's importer on
// the same file (assimp is a benchmark peer only); writes the read scene as .glb against the
// framework's binary STL writer on the same models.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include "RatioReporter.h"
#include "ReadBench.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Filegate/ModelFactory.h"
#include "GltfPort/GLTFFactory.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"

namespace {

// Builds a binary glTF of about a million triangles once per process, then times two pairs: the
// framework's glTF factory against assimp reading that file, and the framework's glTF writer
// against its STL writer writing the scene read back from it. GlbPath writes the file into Folder,
// and both read benchmarks and ReadScene take their input from it. The two writers share the
// single read held by Scene. With kSide 709 the grid holds 502681 vertices and 1002528 triangles.
constexpr unsigned kSide = 709;  // 709 x 709 vertices, 2 x 708 x 708 triangles
constexpr unsigned kVertices = kSide * kSide;
constexpr unsigned kTriangles = 2 * (kSide - 1) * (kSide - 1);

std::filesystem::path Folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. create_directories runs on every call and does
    // nothing when the folder exists, but it throws if the folder cannot be made.
    std::filesystem::path folder = tmp && *tmp ? tmp : "/tmp";
    folder /= "kavro_gltf_bench";
    std::filesystem::create_directories(folder);
    return folder;
}

void Append(std::string& out, const void* data, std::size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
}

// A wavy sheet with normals and u32 indices, one material, written once per run.
const std::string& GlbPath() {
    // The static lambda runs on the first call only, so the file is generated and written once
    // however many benchmarks ask for it.
    static const std::string path = [] {
        std::vector<float> positions, normals;
        positions.reserve(std::size_t(kVertices) * 3);
        normals.reserve(std::size_t(kVertices) * 3);
        for (unsigned y = 0; y < kSide; ++y) {
            for (unsigned x = 0; x < kSide; ++x) {
                // The vertex index is multiplied and taken mod 97, so z is one of 0, 0.001 up to
                // 0.096. That bound, and x and y up to 0.001 × 708 = 0.708, are the min and max
                // the position accessor declares.
                const float z = 0.001f * float(((y * kSide + x) * 2654435761u) % 97);
                positions.insert(positions.end(), {0.001f * float(x), 0.001f * float(y), z});
                normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            }
        }
        std::vector<unsigned> indices;
        indices.reserve(std::size_t(kTriangles) * 3);
        for (unsigned y = 0; y + 1 < kSide; ++y) {
            for (unsigned x = 0; x + 1 < kSide; ++x) {
                // Each grid cell splits along its a–d diagonal into triangles a,b,d and a,d,c; for
                // x = 0, y = 0 that is 0,1,710 and 0,710,709.
                const unsigned a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        }
        std::string bin;
        // Positions, normals and indices sit back to back in one buffer, at 6032172, 6032172 and
        // 12030336 bytes. Every element is 4 bytes, so each length is a multiple of 4 and the
        // binary chunk needs no padding.
        Append(bin, positions.data(), positions.size() * 4);
        Append(bin, normals.data(), normals.size() * 4);
        Append(bin, indices.data(), indices.size() * 4);
        const std::size_t p = positions.size() * 4, n = normals.size() * 4, i = indices.size() * 4;
        char json[2048];
        std::snprintf(
            json, sizeof json,
            R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
            R"("nodes":[{"mesh":0}],"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.2,0.2,1]}}],)"
            R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2,"material":0}]}],)"
            R"("buffers":[{"byteLength":%zu}],)"
            R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":%zu},)"
            R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu},{"buffer":0,"byteOffset":%zu,"byteLength":%zu}],)"
            R"("accessors":[{"bufferView":0,"componentType":5126,"count":%u,"type":"VEC3","min":[0,0,0],"max":[0.708,0.708,0.096]},)"
            R"({"bufferView":1,"componentType":5126,"count":%u,"type":"VEC3"},)"
            R"({"bufferView":2,"componentType":5125,"count":%u,"type":"SCALAR"}]})",
            bin.size(), p, p, n, p + n, i, kVertices, kVertices, kTriangles * 3);
        std::string text = json;
        // Spaces pad the JSON chunk to a 4-byte length, so the binary chunk after it starts on a
        // 4-byte boundary.
        while (text.size() % 4) {
            text.push_back(' ');
        }
        std::string file = "glTF";
        // After the magic come version 2 and the total length, counted as 12 bytes of file header
        // plus 8 per chunk header plus both chunk bodies. The JSON length and the "JSON" tag that
        // follows form the first chunk header.
        const unsigned header[] = {2, unsigned(12 + 8 + text.size() + 8 + bin.size()),
                                   unsigned(text.size())};
        Append(file, header, 12);
        file += "JSON" + text;
        const unsigned bin_length = unsigned(bin.size());
        Append(file, &bin_length, 4);
        Append(file, "BIN\0", 4);
        file += bin;
        const std::string out = (Folder() / "million.glb").string();
        // If the file cannot be opened, nothing is written, but the path is still returned and
        // cached.
        if (std::FILE* f = std::fopen(out.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
        return out;
    }();
    return path;
}

void BM_KavroGltfRead(benchmark::State& state) {
    Kavro::Bench::MeasureFactoryRead(state, Kavro::GLTFFactory::DefaultFactory(), GlbPath(),
                                     kTriangles);
}
BENCHMARK(BM_KavroGltfRead)->Unit(benchmark::kMillisecond);

void BM_AssimpGltfRead(benchmark::State& state) {
    Kavro::Bench::MeasureAssimpRead(state, GlbPath(), kTriangles);
}
BENCHMARK(BM_AssimpGltfRead)->Unit(benchmark::kMillisecond);

// The read scene, shared by the two writers.
struct ReadScene {
    Kavro::DesignObjectLookup lookup;
    Kavro::Buffer<Kavro::UUID> models;
    // The constructor does the whole read. Write calls Scene before its timing loop, so the read
    // stays out of both write measurements.
    ReadScene() {
        Kavro::GLTFFactory::DefaultFactory().readFileWithDefaultSettings(
            Kavro::File(GlbPath().c_str()), lookup, models);
    }
};
ReadScene& Scene() {
    static ReadScene scene;
    return scene;
}

template <class Factory>
void Write(benchmark::State& state, Factory& factory, const char* name) {
    ReadScene& scene = Scene();
    // The parameters are filled once and reused, so each iteration overwrites the same output
    // file.
    Kavro::FactoryParameters parameters;
    parameters.setFile(Kavro::File(Kavro::String((Folder() / name).string())));
    parameters.lookup = &scene.lookup;
    parameters.models = scene.models;
    // The default options are requested only after file, lookup and models are set, since
    // defaultWriteOptions takes the filled parameters.
    parameters.options = factory.defaultWriteOptions(parameters);
    for (auto _ : state) {
        if (!factory.writeFile(parameters)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    // Both writers count kTriangles per iteration, so their item rates are on the same scale.
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_KavroGltfWrite(benchmark::State& state) {
    Write(state, Kavro::GLTFFactory::DefaultFactory(), "written.glb");
}
BENCHMARK(BM_KavroGltfWrite)->Unit(benchmark::kMillisecond);

void BM_KavroStlWrite(benchmark::State& state) {
    Write(state, Kavro::ModelFactory::DefaultFactory(), "written.stl");
}
BENCHMARK(BM_KavroStlWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int result = Kavro::Bench::RunWithRatios(
        argc, argv,
        {{"BM_KavroGltfRead", "BM_AssimpGltfRead"},
         {"BM_KavroGltfWrite", "BM_KavroStlWrite", "the STL writer's time", true}});
    // The error_code overload reports a failure instead of throwing, so cleanup cannot change the
    // exit code. It deletes million.glb and both written files.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return result;
}
