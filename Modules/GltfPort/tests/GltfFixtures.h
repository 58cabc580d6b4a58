/*
 * Builds small glTF documents in memory for the tests and runs the importer on them. GltfBuilder
 * collects a JSON document and one binary blob: addView appends bytes and records a buffer view,
 * the accessor, mesh, node and scene helpers link records by their array index, and gltf() or
 * glb() serialize it with the blob as a base64 data URI or as a BIN chunk. WriteFile puts the
 * bytes on disk. ReadGltf passes a path to the default GLTFFactory and keeps the lookup, log,
 * parameters and outcome together in a ReadRun. WorldTriangles walks a resulting model tree and
 * gathers its transformed triangles.
 */
#pragma once

// glTF files made in code for the tests: a JSON document with one binary buffer, written as
// .gltf (buffer as a data URI) or .glb, and a reader that runs the factory like Open does.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "GltfPort/GLTFFactory.h"
#include "Plintor/Exception.h"
#include "Plintor/Log.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Model.h"
#include "Scenia/TriangleExtractor.h"

namespace Kavro::Test {

// Each full group of 3 bytes is packed into a 24-bit value and cut into four 6-bit table indices.
// A tail of 1 or 2 bytes is zero-filled and padded with "==" or "=". For example, 4 bytes give 8
// characters ending in "==", and an empty vector gives an empty string.
inline std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Writing `i + 2 < size` instead of `i < size - 2` keeps the test from wrapping around when
    // there are fewer than 3 bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The bytes are promoted to int before shifting, so `bytes[i] << 16` keeps all 8 bits.
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // After the loop, 0, 1 or 2 bytes are left; exactly one of these branches handles a tail of 1
    // or 2.
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Every view points into `bin` as buffer 0, and each add method returns the new record's position
// in its JSON array, which callers pass to the next record.
struct GltfBuilder {
    // Only the asset version is present from the start; tests that need another version write the
    // JSON by hand.
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
    // Grows only through addView and is serialized as the single buffer.
    std::vector<unsigned char> bin;

    // Appends bytes (4-byte aligned) as a buffer view; returns its index.
    int addView(const void* data, size_t bytes, size_t stride = 0) {
        // Pads to a multiple of 4 so every view starts aligned; after a 10-byte view, the next one
        // starts at offset 12.
        while (bin.size() % 4) {
            bin.push_back(0);
        }
        // The offset is taken after padding and before the insert, so it points at the first byte
        // copied below.
        nlohmann::json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
        // A stride of 0 means tightly packed, and the key is left out.
        if (stride) {
            view["byteStride"] = stride;
        }
        const auto* p = static_cast<const unsigned char*>(data);
        bin.insert(bin.end(), p, p + bytes);
        // On first use, `doc["bufferViews"]` is null, and nlohmann's push_back turns it into an
        // array.
        doc["bufferViews"].push_back(view);
        return int(doc["bufferViews"].size() - 1);
    }
    int addAccessor(int view, int component_type, const char* type, size_t count) {
        doc["accessors"].push_back({{"bufferView", view},
                                    {"componentType", component_type},
                                    {"type", type},
                                    {"count", count}});
        return int(doc["accessors"].size() - 1);
    }
    // The count is `values.size() / components`, so 15 floats as "VEC3" give 5 elements; the byte
    // length assumes 4-byte floats.
    int addFloats(const std::vector<float>& values, const char* type, size_t components) {
        const int view = addView(values.data(), values.size() * 4);
        // 5126 is the glTF component type for float, and 5125 (below) is unsigned int.
        return addAccessor(view, 5126, type, values.size() / components);
    }
    int addIndices(const std::vector<unsigned>& values) {
        const int view = addView(values.data(), values.size() * 4);
        return addAccessor(view, 5125, "SCALAR", values.size());
    }
    // A mesh of one primitive; returns the mesh index.
    int addMesh(const nlohmann::json& primitive, const char* name = nullptr) {
        // The primitives array always holds exactly one primitive; tests that need two push the
        // mesh JSON directly.
        nlohmann::json mesh = {{"primitives", nlohmann::json::array({primitive})}};
        if (name) {
            mesh["name"] = name;
        }
        doc["meshes"].push_back(mesh);
        return int(doc["meshes"].size() - 1);
    }
    int addNode(const nlohmann::json& node) {
        doc["nodes"].push_back(node);
        return int(doc["nodes"].size() - 1);
    }
    // Replaces any earlier scenes with one scene and makes it the default; without this call the
    // document has no scenes.
    void setScene(const std::vector<int>& roots) {
        doc["scenes"] = nlohmann::json::array({{{"nodes", roots}}});
        doc["scene"] = 0;
    }

    std::string gltf() const {
        // Works on a copy, so the builder can be serialized again or changed afterwards.
        nlohmann::json out = doc;
        // With no binary data, no buffer is declared at all.
        if (!bin.empty()) {
            out["buffers"] = nlohmann::json::array(
                {{{"byteLength", bin.size()},
                  {"uri", "data:application/octet-stream;base64," + Base64(bin)}}});
        }
        return out.dump();
    }
    std::string glb() const {
        nlohmann::json out = doc;
        // The GLB chunk is zero-padded to a multiple of 4, while the declared buffer byteLength
        // below keeps the unpadded size.
        std::vector<unsigned char> chunk = bin;
        while (chunk.size() % 4) {
            chunk.push_back(0);
        }
        if (!bin.empty()) {
            out["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
        }
        std::string json = out.dump();
        // The JSON chunk is padded with spaces, which JSON parsers ignore.
        while (json.size() % 4) {
            json.push_back(' ');
        }
        std::string file;
        // Appends the 4 bytes of v as they lie in memory.
        auto u32 = [&](unsigned v) { file.append(reinterpret_cast<const char*>(&v), 4); };
        file.append("glTF");
        u32(2);
        // Total length = 12-byte header + 8-byte JSON chunk header + JSON + (8 + BIN if present).
        // For example, 100 bytes of JSON and a BIN padded to 64 give 12+8+100+8+64 = 192.
        u32(unsigned(12 + 8 + json.size() + (chunk.empty() ? 0 : 8 + chunk.size())));
        u32(unsigned(json.size()));
        file.append("JSON");
        file += json;
        if (!chunk.empty()) {
            u32(unsigned(chunk.size()));
            // "BIN" plus a NUL makes the 4-byte chunk type.
            file.append("BIN");
            file.push_back('\0');
            file.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        }
        return file;
    }
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged and replaces any existing file.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// One read through the factory as Open does it.
struct ReadRun {
    // The run owns the lookup, so models from scene() stay usable after ReadGltf returns;
    // parameters.lookup points into it.
    std::unique_ptr<DesignObjectLookup> lookup = std::make_unique<DesignObjectLookup>();
    std::shared_ptr<LogCollector> log;
    FactoryParameters parameters;
    // Stays false when readFile throws.
    bool ok = false;
    std::string error;  // the exception's message when the read threw

    // Returns the first model the read registered, or an empty Model if it registered none, for
    // example after an exception.
    Model scene() const {
        return parameters.models.empty() ? Model() : lookup->model(parameters.models[0]);
    }
};

// The log is set up first, and a cancel is requested before reading when asked. The file, lookup
// and log go into parameters before defaultReadOptions, which receives those parameters. Only
// Exception is caught, and its message is kept in `error`.
inline std::unique_ptr<ReadRun> ReadGltf(const std::filesystem::path& path,
                                         bool cancelled = false) {
    auto run = std::make_unique<ReadRun>();
    auto [log, collector] = LogCollector::Create();
    run->log = collector;
    if (cancelled) {
        collector->requestCancel(0);
    }
    run->parameters.setFile(File(String(path.string())));
    run->parameters.lookup = run->lookup.get();
    run->parameters.log = log;
    GLTFFactory& factory = GLTFFactory::DefaultFactory();
    run->parameters.options = factory.defaultReadOptions(run->parameters);
    try {
        run->ok = factory.readFile(run->parameters);
    } catch (const Exception& e) {
        run->error = e.message().text().toStdString();
    }
    return run;
}

// World-space triangles of every geometry below `root`.
inline std::vector<std::array<Vector3d, 3>> WorldTriangles(const Model& root) {
    // Depth-first walk with an explicit stack; children are pushed in reverse so child 0 is
    // visited first. Each geometry's triangles go through its complete transform, and only the
    // render primitives are used.
    std::vector<std::array<Vector3d, 3>> out;
    std::vector<Model> stack{root};
    while (!stack.empty()) {
        const Model model = stack.back();
        stack.pop_back();
        if (const DynamicPointer<Geometry> geometry = model.getGeometry()) {
            TriangleExtractor::ForEachTransformedTriangle(*geometry, PrimitiveProperty::e_render,
                                                          model.getGeometryCompleteTransform(),
                                                          [&](const Vector3d(&p)[3]) {
                                                              out.push_back({p[0], p[1], p[2]});
                                                          });
        }
        // `i-- > 0` counts from childCount-1 down to 0 and does nothing when there are no
        // children.
        for (u32 i = model.childCount(); i-- > 0;) {
            stack.push_back(model.child(i));
        }
    }
    return out;
}

}  // namespace Kavro::Test
