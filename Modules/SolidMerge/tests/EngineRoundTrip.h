/*
 * Test helpers that run the manifold engine directly and move meshes through a binary STL file and
 * the framework's model factory. A test can then feed an engine result back after it has been
 * rounded to floats. RunEngine builds parameters with the target in group 0 and one tool group,
 * and returns the result code, the first output mesh and the warnings logged.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <vector>

#include "Filegate/ModelFactory.h"
#include "Plintor/File.h"
#include "Plintor/Log.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/TriangleExtractor.h"
#include "SolidMerge/SolidMergeManifold.h"

namespace Kavro::Test {

// Binary STL of the mesh (positions as floats, normals zero).
inline void WriteBinaryStl(const std::filesystem::path& path, const MeshDefinition& mesh) {
    std::ofstream out(path, std::ios::binary);
    char header[80] = {};
    out.write(header, 80);
    // The count is stored as a u32 and written as the host's raw bytes.
    const u32 count = mesh.triangles.size();
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : mesh.triangles) {
        // Each record holds 12 floats: a normal (left zero) and three corners, followed by a
        // 2-byte attribute, 50 bytes in all.
        float record[12] = {};
        for (u32 k = 0; k < 3; ++k) {
            for (u32 a = 0; a < 3; ++a) {
                record[3 + 3 * k + a] = float(mesh.vertices[t[k]][a]);
            }
        }
        out.write(reinterpret_cast<const char*>(record), sizeof(record));
        const char attribute[2] = {};
        out.write(attribute, 2);
    }
}

// The triangles of an STL file read through the framework's model factory, three vertices each,
// in file units (the factory reads millimetres into metres). Empty when the read fails.
inline MeshDefinition ReadStlThroughFactory(const std::filesystem::path& path) {
    MeshDefinition mesh;
    DesignObjectLookup lookup;
    Buffer<UUID> models;
    if (!ModelFactory::DefaultFactory().readFileWithDefaultSettings(File(path.string().c_str()),
                                                                    lookup, models, LogPtr())) {
        return mesh;
    }
    for (const Model& model : lookup.getModelsByID(models)) {
        ModelIterator::parseAll(model, [&](const Model& m, const DynamicPointer<Geometry>& g) {
            // The geometry's own transform is combined with the model's complete transform.
            const Matrix4d t = g->transform() * m.getCompleteTransform();
            TriangleExtractor::ForEachTriangle(
                *g, PrimitiveProperty::e_render, [&](u32 a, u32 b, u32 c) {
                    // Each triangle gets three new vertices, so no vertex is shared between
                    // triangles.
                    const u32 first = mesh.vertices.size();
                    for (const u32 corner : {a, b, c}) {
                        // Scaling by 1000 turns the factory's metres back into file units.
                        mesh.vertices.push_back(t.transformPoint(g->position(corner)) * 1000.0);
                    }
                    mesh.triangles.emplace_back(first, first + 1, first + 2);
                });
            return true;
        });
    }
    return mesh;
}

struct EngineResult {
    BooleanResult code = BooleanResult::e_success;
    MeshDefinition mesh;
    std::vector<String> warnings;
};

// One run of the "manifold" engine on one target and its tools (one group).
inline EngineResult RunEngine(u32 operation, const MeshDefinition& target,
                              const std::vector<MeshDefinition>& tools) {
    auto [log, collector] = LogCollector::Create(1);
    SolidMergeParameters params;
    params.log = log;
    params.operation = operation;
    params.groups.emplace_back().push_back(target);
    // The tool group is added even when tools is empty.
    Buffer<MeshDefinition>& group = params.groups.emplace_back();
    for (const MeshDefinition& tool : tools) {
        group.push_back(tool);
    }
    SolidMergeManifold engine;
    EngineResult result;
    result.code = engine.runBoolean(params);
    // With a single target the engine adds at most one output, so only output 0 is kept.
    if (!params.output.empty()) {
        result.mesh = params.output[0];
    }
    // Only messages at warning level are collected.
    result.warnings = collector->messages(LogLevel::Warning);
    return result;
}

}  // namespace Kavro::Test
