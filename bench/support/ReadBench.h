// Timed reads of one file: through one of the framework's factories into a fresh scene, and
// through assimp's importer (a benchmark peer only). Items processed are the file's triangles.
#pragma once

#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cstdint>
#include <string>

#include "Filegate/IOFactory.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro::Bench {

inline void MeasureFactoryRead(benchmark::State& state, IOFactory& factory, const std::string& path,
                               std::int64_t triangles) {
    const File file(path.c_str());
    for (auto _ : state) {
        DesignObjectLookup lookup;
        Buffer<UUID> models;
        if (!factory.readFileWithDefaultSettings(file, lookup, models)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(models.data());
    }
    state.SetItemsProcessed(state.iterations() * triangles);
}

inline void MeasureAssimpRead(benchmark::State& state, const std::string& path,
                              std::int64_t triangles) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp read failed");
            break;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mVertices);
    }
    state.SetItemsProcessed(state.iterations() * triangles);
}

}  // namespace Kavro::Bench
