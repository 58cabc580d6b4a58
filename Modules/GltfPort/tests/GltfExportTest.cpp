/*
 * Tests the glTF export end to end. Scenes are built in code, read from sample files or written as
 * small documents with GltfBuilder, then saved through GLTFFactory as Save As does. Each saved
 * file is read back both by the factory (ReadGltf) and by assimp, and compared as order-free sets
 * of world-space triangles, named transforms and materials. Other tests inspect the written JSON
 * and the folder around it: aligned buffer views, extensions, embedded images, how the buffer file
 * beside a .gltf is named, even through links, failed writes that leave old files untouched, and a
 * single logged error through the registry.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>
#include <csignal>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "AssimpPeer.h"
#include "GltfFixtures.h"
#include "Scenia/ImageFactory.h"
#include "Scenia/Material.h"
#include "Scenia/Scene.h"
#include "Scenia/ShapeConstructors.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace Kavro::Test;
using Triangle = std::array<Vector3d, 3>;

namespace {

// The folder of the sample .gltf files used by the round-trip test.
const std::filesystem::path kSamples = KAVRO_GLTF_SAMPLES;

// Writes `models` of `lookup` to `path` as Save As does (no format chosen: by extension).
std::string Export(DesignObjectLookup& lookup, const Buffer<UUID>& models,
                   const std::filesystem::path& path, bool visible_only = false,
                   std::shared_ptr<LogCollector>* log_out = nullptr) {
    // Returns "" on success, "returned false" when writeFile reports failure, or the thrown
    // message. Tests compare these strings or their "Could not write glTF file" prefix, and can
    // take the log collector to check what was logged.
    FactoryParameters parameters;
    parameters.setFile(File(String(path.string())));
    parameters.lookup = &lookup;
    parameters.models = models;
    parameters.visible_only = visible_only;
    auto [log, collector] = LogCollector::Create();
    parameters.log = log;
    if (log_out) {
        *log_out = collector;
    }
    GLTFFactory& factory = GLTFFactory::DefaultFactory();
    parameters.options = factory.defaultWriteOptions(parameters);
    try {
        return factory.writeFile(parameters) ? "" : "returned false";
    } catch (const Exception& e) {
        return e.message().text().toStdString();
    }
}

// A triangle rotated so its smallest corner comes first (winding kept), for comparing sets.
Triangle Canonical(Triangle t) {
    // Compares x, then y, then z. Rotating rather than sorting keeps the winding: (B, A, C) with A
    // smallest becomes (A, C, B), so a flipped triangle still differs.
    auto less = [](const Vector3d& a, const Vector3d& b) {
        return std::lexicographical_compare(&a[0], &a[0] + 3, &b[0], &b[0] + 3);
    };
    const int first = int(std::min_element(t.begin(), t.end(), less) - t.begin());
    std::rotate(t.begin(), t.begin() + first, t.end());
    return t;
}

// A triangle with any non-finite corner is dropped from both sides, since the export leaves out
// triangles through a NaN vertex.
std::vector<Triangle> Sorted(std::vector<Triangle> triangles) {
    std::vector<Triangle> out;
    for (Triangle& t : triangles) {
        if (t[0].isFinite() && t[1].isFinite() && t[2].isFinite()) {
            out.push_back(Canonical(t));
        }
    }
    // The sort key rounds to 1e-4, so coordinates like 0.100001 and 0.099999 get the same key
    // (1000) and small round-trip errors do not reorder the lists before they are compared
    // pairwise.
    auto key = [](const Triangle& t) {
        std::array<long long, 9> k;
        for (int i = 0; i < 9; ++i) {
            k[i] = std::llround(t[i / 3][i % 3] * 1e4);
        }
        return k;
    };
    std::sort(out.begin(), out.end(),
              [&](const Triangle& a, const Triangle& b) { return key(a) < key(b); });
    return out;
}

// The counts must match exactly. Each coordinate may differ by 1e-5 x (1 + |value|), so a
// coordinate of 1000 allows about 0.01, which keeps scaled exports comparable.
void ExpectSameTriangles(const std::vector<Triangle>& a, const std::vector<Triangle>& b) {
    const auto sa = Sorted(a), sb = Sorted(b);
    ASSERT_EQ(sa.size(), sb.size());
    for (size_t i = 0; i < sa.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(sa[i][c][k], sb[i][c][k], 1e-5 * (1 + std::abs(sa[i][c][k])))
                    << "triangle " << i;
            }
        }
    }
}

// Concatenates the world triangles of every exported model, in scene axes, for comparison with
// what is read back.
std::vector<Triangle> WorldOf(DesignObjectLookup& lookup, const Buffer<UUID>& models) {
    std::vector<Triangle> out;
    for (const UUID& id : models) {
        const auto part = WorldTriangles(lookup.model(id));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// World triangles as assimp reads the file, in scene axes.
std::vector<Triangle> AssimpTriangles(const std::filesystem::path& path) {
    // Flags 0 ask assimp for no post-processing, so faces stay as the file stores them;
    // ForEachAssimpTriangle then skips any face that is not a triangle.
    std::vector<Triangle> out;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    // EXPECT rather than ASSERT, because gtest's ASSERT can only return from void functions; a
    // null scene yields no triangles, and the count comparison then fails.
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (!scene) {
        return out;
    }
    ForEachAssimpTriangle(scene, [&](const Triangle& t) { out.push_back(t); });
    return out;
}

// has_material stays false for a model without a root material, and its colours are then never
// compared.
struct ModelFacts {
    Matrix4d world;
    RGBColor diffuse{0, 0, 0, 0};
    RGBColor emissive{0, 0, 0, 0};
    double metalness = 0, shininess = 0;
    bool has_material = false;
};

// Named models with their world transforms and materials.
std::multimap<std::string, ModelFacts> Facts(const Model& root) {
    // A multimap, because names may repeat. Only named models with geometry are recorded, found
    // depth-first by copying Model handles onto a stack.
    std::multimap<std::string, ModelFacts> out;
    std::vector<Model> stack{root};
    while (!stack.empty()) {
        const Model m = stack.back();
        stack.pop_back();
        if (!m.name().text().empty() && m.getGeometry()) {
            ModelFacts f;
            f.world = m.getCompleteTransform();
            if (const auto material = m.getRootMaterial()) {
                f.has_material = true;
                f.diffuse = material->constantColor(m, {255, 255, 255, 255}, UVType::e_diffuse);
                f.emissive = material->constantColor(m, {0, 0, 0, 255}, UVType::e_emissive);
                f.metalness = material->metalness();
                f.shininess = material->shininess();
            }
            out.emplace(m.name().text().toStdString(), f);
        }
        for (u32 i = 0; i < m.childCount(); ++i) {
            stack.push_back(m.child(i));
        }
    }
    return out;
}

// Each 8-bit channel may differ by one step, allowing the rounding of colours stored as floats in
// glTF.
void ExpectColourNear(const RGBColor& a, const RGBColor& b) {
    EXPECT_LE(std::abs(int(a.r) - int(b.r)), 1);
    EXPECT_LE(std::abs(int(a.g) - int(b.g)), 1);
    EXPECT_LE(std::abs(int(a.b) - int(b.b)), 1);
    EXPECT_LE(std::abs(int(a.a) - int(b.a)), 1);
}

// The prism is scaled by size / 2, and the render indices are derived so the cube has triangles to
// export.
DynamicPointer<Geometry> Cube(double size = 1) {
    auto g = DynamicPointer<Geometry>::Create();
    ShapeConstructors::RectangularPrism(*g, Matrix4d::Scale(size / 2));
    g->autoCalculateIndices(PrimitiveProperty::e_render);
    return g;
}

// Scenes made in code, each added to `lookup`; returns the ids to export.
using SceneMaker = std::function<Buffer<UUID>(DesignObjectLookup&)>;

// The scene is added under the lookup's write lock. Only the scene's id is returned, so the whole
// scene is exported.
Buffer<UUID> AddScene(DesignObjectLookup& lookup, Scene& scene) {
    WLock lock = lookup.writeLock();
    lookup.addScene(scene);
    return {scene.id()};
}

// nlohmann's parse throws on malformed JSON, which fails the calling test.
nlohmann::json JsonOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Reads the whole file in binary mode; a missing file gives an empty string.
std::string BytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct EmbeddedImage {
    std::string name, mime, bytes;
};

// The images of a written .gltf, sliced from its .bin.
std::vector<EmbeddedImage> ImagesOf(const std::filesystem::path& gltf) {
    // Assumes one buffer with a relative URI beside the .gltf. Each image is sliced from it by its
    // buffer view, with byteOffset defaulting to 0 as glTF allows.
    const nlohmann::json json = JsonOf(gltf);
    const std::string bin =
        BytesOf(gltf.parent_path() / json["buffers"][0]["uri"].get<std::string>());
    std::vector<EmbeddedImage> out;
    for (const auto& image : json.value("images", nlohmann::json::array())) {
        const auto& view = json["bufferViews"][image["bufferView"].get<size_t>()];
        out.push_back({image.value("name", ""), image.value("mimeType", ""),
                       bin.substr(view.value("byteOffset", size_t(0)), view["byteLength"])});
    }
    return out;
}

// Vertices in a row, a geometry with its definition channel as given and the render channel
// derived from it.
DynamicPointer<Geometry> Bare(const std::vector<Vector3d>& vertices, PrimitiveMode mode,
                              const Buffer<u32>& definition) {
    // Vertices without a definition channel are possible here, which Cube cannot build. An empty
    // `definition` leaves only the mode set, which distinguishes "without a definition" from
    // "without any primitive".
    auto g = DynamicPointer<Geometry>::Create();
    g->setupVertexTable(u32(vertices.size()));
    for (u32 i = 0; i < vertices.size(); ++i) {
        g->setPosition(i, vertices[i]);
    }
    g->setPrimitiveMode(PrimitiveProperty::e_definition, mode);
    if (!definition.empty()) {
        g->setPrimitives(PrimitiveProperty::e_definition, mode, definition);
    }
    g->autoCalculateIndices(PrimitiveProperty::e_render);
    return g;
}

// What a folder holds, sub-folders too: each entry's path in it with its bytes, a link's target
// or its kind.
std::map<std::string, std::string> Contents(const std::filesystem::path& dir) {
    // symlink_status records a link as its target text instead of following it; the recursive
    // iterator does not descend through directory links unless asked. Comparing two snapshots
    // shows every file the export touched.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const auto status = entry.symlink_status();
        const std::string name = entry.path().lexically_relative(dir).string();
        out[name] = std::filesystem::is_symlink(status)
                        ? "link to " + std::filesystem::read_symlink(entry.path()).string()
                    : std::filesystem::is_regular_file(status) ? BytesOf(entry.path())
                    : std::filesystem::is_directory(status)    ? "folder"
                                                               : "other";
    }
    return out;
}

// A .gltf from elsewhere whose one buffer has the URI `uri` (written beside it as `bin` when
// given) and whose JSON carries `extra` members.
std::string ForeignGltf(const std::filesystem::path& dir, const std::string& uri,
                        const char* bin = nullptr, const nlohmann::json& extra = {}) {
    // A one-triangle document whose only buffer names `uri`, with byteLength matching the
    // builder's bytes, so it reads when `bin` is written. update() replaces top-level members with
    // those in `extra`.
    GltfBuilder b;
    const int position = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    b.setScene({b.addNode({{"mesh", b.addMesh({{"attributes", {{"POSITION", position}}}})}})});
    b.doc["buffers"] = nlohmann::json::array({{{"byteLength", b.bin.size()}, {"uri", uri}}});
    if (extra.is_object()) {
        b.doc.update(extra);
    }
    if (bin) {
        WriteFile(dir / bin, std::string(b.bin.begin(), b.bin.end()));
    }
    return b.doc.dump();
}

}  // namespace

TEST(GltfExportTest, RoundTripsKeepShapesColoursAndTransforms) {
    static const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0};
    // Two compressed images registered under names used by the mixed case below; they are expected
    // to come back ending in ".jpg" and ".png".
    ImageFactory::DefaultFactory().addImageCompressed("photo.JPEG", Buffer<u8>(jpeg, jpeg + 11),
                                                      true);
    ImageFactory::DefaultFactory().addImageCompressed("label.png", Buffer<u8>(png, png + 11), true);
    struct Case {
        const char* name;
        SceneMaker make;
        u32 materials;   // expected glTF materials, read back as scene materials
        u32 images = 0;  // image slots among them
    };
    std::vector<Case> cases;
    // Sample files are checked for shape and transforms only; u32(-1) skips the material and image
    // counts.
    for (const char* sample : {"Box.gltf", "BoxAnimated.gltf", "BoxTextured.gltf",
                               "BoxVertexColors.gltf", "Cameras.gltf", "SimpleMeshes.gltf",
                               "SimpleSparseAccessor.gltf", "TriangleWithoutIndices.gltf"}) {
        cases.push_back({sample,
                         [sample](DesignObjectLookup& lookup) {
                             Buffer<UUID> models;
                             EXPECT_TRUE(GLTFFactory::DefaultFactory().readFileWithDefaultSettings(
                                 File(String((kSamples / sample).string())), lookup, models));
                             return models;
                         },
                         u32(-1)});
    }
    // One mesh of two primitives, each with its own material, read through the import; two
    // materials must come back.
    cases.push_back(
        {"multi-primitive mesh",
         [](DesignObjectLookup& lookup) {
             GltfBuilder b;
             const int a = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
             const int c = b.addFloats({0, 0, 1, 1, 0, 1, 1, 1, 1}, "VEC3", 3);
             b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}},
                                   {{"pbrMetallicRoughness", {{"baseColorFactor", {0, 1, 0, 1}}}}}};
             b.doc["meshes"].push_back({{"name", "Pair"},
                                        {"primitives",
                                         {{{"attributes", {{"POSITION", a}}}, {"material", 0}},
                                          {{"attributes", {{"POSITION", c}}}, {"material", 1}}}}});
             b.setScene({b.addNode({{"name", "Two"}, {"mesh", 0}, {"translation", {1, 2, 3}}})});
             const auto path = MakeTempDir("pair") / "pair.gltf";
             WriteFile(path, b.gltf());
             Buffer<UUID> models;
             EXPECT_TRUE(GLTFFactory::DefaultFactory().readFileWithDefaultSettings(
                 File(String(path.string())), lookup, models));
             return models;
         },
         2});
    // The model's transform mirrors x and the geometry's own transform mirrors z, so winding must
    // survive a node mirror and a geometry mirror together.
    cases.push_back({"mirrored node",
                     [](DesignObjectLookup& lookup) {
                         Scene scene("mirror");
                         Model m = scene.createChild();
                         m.setName("Mirrored");
                         m.setTransform(Matrix4d::Scale(Vector3d(-1, 2, 1)) *
                                        Matrix4d::Translation({0.1, 0.2, 0.3}));
                         auto g = Cube();
                         g->setTransform(Matrix4d::Scale(Vector3d(1, 1, -1)));
                         m.setGeometryChild(g);
                         m.createChildMaterial()->setColor(UVType::e_diffuse, {10, 200, 30, 255});
                         return AddScene(lookup, scene);
                     },
                     1});
    cases.push_back({"shared and model-dependent materials, hidden child, NaN vertex, images",
                     [](DesignObjectLookup& lookup) {
                         Scene scene("mixed");
                         const Model layer = scene.createSceneLayer("Layer", {0, 0, 255, 255});
                         auto shared = scene.createSceneMaterial();
                         shared->setUVMode(UVType::e_diffuse, UVMode::e_image);
                         shared->setUVImage(UVType::e_diffuse, "photo.JPEG");
                         shared->setMetalness(0.4);
                         shared->setShininess(32);
                         shared->setUVMode(UVType::e_emissive, UVMode::e_color);
                         shared->setColor(UVType::e_emissive, {50, 60, 70, 255});
                         auto layered = scene.createSceneMaterial();
                         layered->setUVMode(UVType::e_diffuse, UVMode::e_layer_color);
                         layered->setUVMode(UVType::e_normal, UVMode::e_image);
                         layered->setUVImage(UVType::e_normal, "label.png");
                         for (int i = 0; i < 4; ++i) {
                             Model m = scene.createChild();
                             m.setName(StringView(String("Part") + String::Number(u64(i))));
                             m.setTransform(Matrix4d::Translation({double(i), 0, 0}));
                             auto g = Cube(0.5);
                             if (i == 3) {
                                 // Part3's first vertex is NaN. Triangles through it are not
                                 // expected in the file, and Sorted drops them from the original
                                 // too.
                                 g->setPosition(0, Vector3d(NAN, 0, 0));
                             }
                             m.setGeometryChild(g);
                             m.setMaterial(i < 2 ? shared : layered);
                             if (i >= 2) {
                                 m.setLayer(layer);
                             }
                         }
                         Model hidden = scene.child(0).createChild();
                         hidden.setName("Hidden");
                         hidden.setGeometryChild(Cube(0.1));
                         // Export's default visible_only is false, so the hidden child is written
                         // and must read back.
                         hidden.setDesignVisible(false);
                         return AddScene(lookup, scene);
                     },
                     3, 3});
    const auto dir = MakeTempDir("roundtrip");
    // Each case is written as .glb and as .gltf to the same names in one folder, so every export
    // after the first overwrites the previous one.
    for (const Case& c : cases) {
        for (const char* extension : {".glb", ".gltf"}) {
            SCOPED_TRACE(std::string(c.name) + extension);
            DesignObjectLookup lookup;
            const Buffer<UUID> models = c.make(lookup);
            const auto path = dir / (std::string("out") + extension);
            ASSERT_EQ(Export(lookup, models, path), "");
            const auto back = ReadGltf(path);
            ASSERT_TRUE(back->ok) << back->error;
            EXPECT_FALSE(back->log->contains("", LogLevel::Warning)) << "a clean read";
            const auto original = WorldOf(lookup, models);
            {
                SCOPED_TRACE("read back by the glTF factory");
                ExpectSameTriangles(original, WorldTriangles(back->scene()));
            }
            {
                SCOPED_TRACE("read back by assimp");
                ExpectSameTriangles(original, AssimpTriangles(path));
            }
            if (c.materials != u32(-1)) {
                const auto materials = back->scene().sceneMaterials();
                EXPECT_EQ(materials.size(), c.materials);
                // Embedded images come back in their kept formats.
                u32 images = 0;
                for (const auto& material : materials) {
                    for (const UVType slot : {UVType::e_diffuse, UVType::e_normal}) {
                        if (material->getUVMode(slot) == UVMode::e_image) {
                            const String image = material->getUVImage(slot);
                            ++images;
                            // Diffuse images are expected back ending in ".jpg" even when
                            // registered as "photo.JPEG", and normal images ending in ".png".
                            EXPECT_TRUE(image.endsWith(slot == UVType::e_diffuse ? ".jpg" : ".png"))
                                << image.toStdString();
                        }
                    }
                }
                EXPECT_EQ(images, c.images);
            }
            // Each read-back name consumes one original of the same name, so repeated names are
            // matched one to one. Transforms must agree elementwise within 1e-5.
            auto before = Facts(lookup.model(models[0]));
            const auto after = Facts(back->scene());
            for (const auto& [name, facts] : after) {
                SCOPED_TRACE(name);
                const auto it = before.find(name);
                ASSERT_NE(it, before.end());
                for (u32 i = 0; i < 16; ++i) {
                    EXPECT_NEAR(facts.world[i], it->second.world[i], 1e-5) << i;
                }
                if (it->second.has_material) {
                    ExpectColourNear(facts.diffuse, it->second.diffuse);
                    ExpectColourNear(facts.emissive, it->second.emissive);
                    // Metalness may drift by one 8-bit step, and shininess by 128/255.
                    EXPECT_NEAR(facts.metalness, it->second.metalness, 1.0 / 255);
                    EXPECT_NEAR(facts.shininess, it->second.shininess, 128.0 / 255);
                }
                before.erase(it);
            }
        }
    }
}

TEST(GltfExportTest, VisibilityContainersAndEdgeCases) {
    const auto dir = MakeTempDir("edges");
    DesignObjectLookup lookup;
    Scene scene("edges");
    Model parent = scene.createChild();
    parent.setName("Parent");
    parent.setGeometryChild(Cube());
    // The unlit material must appear as KHR_materials_unlit below.
    parent.createChildMaterial()->setLighting(0);  // unlit
    Model hidden = parent.createChild();
    hidden.setName("Hidden");
    hidden.setGeometryChild(Cube());
    hidden.setDesignVisible(false);
    Model nan_only = scene.createChild();
    nan_only.setName("NaN only");
    auto nan_geometry = DynamicPointer<Geometry>::Create();
    nan_geometry->setupVertexTable(3, 5, 0, 0, 4);
    // All three positions are NaN, so no vertex survives and the node is written without a mesh.
    for (u32 i = 0; i < 3; ++i) {
        nan_geometry->setPosition(i, Vector3d(NAN, NAN, NAN));
    }
    nan_only.setGeometryChild(nan_geometry);
    Model uv = scene.createChild();
    auto uv_geometry = DynamicPointer<Geometry>::Create();
    uv_geometry->setupVertexTable(3, 5, 0, 0, 4);
    uv_geometry->setPosition(1, Vector3d(1, 0, 0));
    uv_geometry->setPosition(2, Vector3d(0, 1, 0));
    // Vertex 0 keeps its default position, and its texture coordinate is (0.25, NaN). The whole
    // pair comes back as (0, 0), not just the NaN component.
    uv_geometry->textureCoordinates()(0, 0) = 0.25;
    uv_geometry->textureCoordinates()(0, 1) = NAN;
    uv_geometry->textureCoordinates()(1, 0) = 0.5;
    uv_geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles,
                               Buffer<u32>{0, 1, 2});
    uv.setGeometryChild(uv_geometry);
    // A model with no geometry, used for the geometry-free export.
    Model empty = scene.createChild();
    empty.setName("Empty");
    const Buffer<UUID> all = AddScene(lookup, scene);

    auto json_of = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return nlohmann::json::parse(in);
    };
    // ".GLB" in upper case writes the binary container.
    ASSERT_EQ(Export(lookup, all, dir / "UPPER.GLB"), "");
    {
        std::ifstream in(dir / "UPPER.GLB", std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "glTF");
    }
    // A hidden child is written without visible-only and left out with it.
    for (const bool visible_only : {false, true}) {
        // The same file is written twice, once with and once without visible_only, and the hidden
        // node must be present only without it.
        ASSERT_EQ(Export(lookup, all, dir / "v.gltf", visible_only), "");
        const auto json = json_of(dir / "v.gltf");
        bool found = false;
        for (const auto& node : json["nodes"]) {
            found = found || node.value("name", "") == "Hidden";
            if (node.value("name", "") == "NaN only") {
                EXPECT_FALSE(node.contains("mesh")) << "no vertex survives";
            }
            if (node.contains("mesh")) {
                // Every mesh index names an existing mesh, so leaving out the NaN geometry's mesh
                // renumbers the others.
                EXPECT_LT(node["mesh"].get<size_t>(), json["meshes"].size());
            }
        }
        EXPECT_EQ(found, !visible_only);
        for (const auto& view : json["bufferViews"]) {
            // Every buffer view starts on a 4-byte boundary.
            EXPECT_EQ(view.value("byteOffset", 0) % 4, 0);
        }
        // The buffer is named after the .gltf's stem.
        EXPECT_EQ(json["buffers"][0]["uri"], "v.bin");
        EXPECT_EQ(json["extensionsUsed"], nlohmann::json::array({"KHR_materials_unlit"}));
        EXPECT_TRUE(json["materials"][0]["extensions"].contains("KHR_materials_unlit"));
        EXPECT_EQ(json["asset"]["generator"], "Kavro GltfPort (tinygltf 2.7.0)");
        EXPECT_EQ(json["scenes"][0]["name"], "Scene");
    }
    // Texture coordinate (0.25, NaN) is written as (0, 0).
    {
        const auto back = ReadGltf(dir / "v.gltf");
        ASSERT_TRUE(back->ok) << back->error;
        bool checked = false;
        std::vector<Model> stack{back->scene()};
        while (!stack.empty()) {
            const Model m = stack.back();
            stack.pop_back();
            const auto g = m.getGeometry();
            // The UV geometry is found as the only three-vertex geometry with texture coordinates.
            if (g && g->vertexCount() == 3 &&
                g->hasProperty(VertexProperty::e_texture_coordinate)) {
                EXPECT_EQ(g->textureCoordinates()(0, 0), 0.0);
                EXPECT_EQ(g->textureCoordinates()(0, 1), 0.0);
                EXPECT_EQ(g->textureCoordinates()(1, 0), 0.5);
                checked = true;
            }
            for (u32 i = 0; i < m.childCount(); ++i) {
                stack.push_back(m.child(i));
            }
        }
        EXPECT_TRUE(checked);
    }
    // A geometry-free export: nodes and "Scene", no buffer, and a file that reads again.
    ASSERT_EQ(Export(lookup, {empty.id()}, dir / "empty.gltf"), "");
    {
        // Without geometry, no buffer or buffer view is written and no .bin is made, yet the file
        // still reads.
        const auto json = json_of(dir / "empty.gltf");
        EXPECT_FALSE(json.contains("buffers"));
        EXPECT_FALSE(json.contains("bufferViews"));
        EXPECT_EQ(json["nodes"].size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir / "empty.bin"));
        EXPECT_TRUE(ReadGltf(dir / "empty.gltf")->ok);
    }
    // An odd-length image keeps the next view on a 4-byte boundary.
    {
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1};
        // Nine bytes, an odd length, so whatever follows the image needs padding.
        ImageFactory::DefaultFactory().addImageCompressed("odd.png", Buffer<u8>(png, png + 9),
                                                          true);
        DesignObjectLookup images;
        Scene s("images");
        Model a = s.createChild();
        a.setGeometryChild(Cube());
        auto m = a.createChildMaterial();
        m->setUVMode(UVType::e_diffuse, UVMode::e_image);
        m->setUVImage(UVType::e_diffuse, "odd.png");
        Model b = s.createChild();
        b.setGeometryChild(Cube());
        const Buffer<UUID> ids = AddScene(images, s);
        ASSERT_EQ(Export(images, ids, dir / "odd.gltf"), "");
        const auto json = json_of(dir / "odd.gltf");
        ASSERT_EQ(json["images"].size(), 1u);
        EXPECT_EQ(json["images"][0]["mimeType"], "image/png");
        bool after_image = false;
        for (const auto& view : json["bufferViews"]) {
            EXPECT_EQ(view.value("byteOffset", 0) % 4, 0);
            // At least one view starts past the image's nine bytes, and every offset is still a
            // multiple of 4.
            after_image = after_image || view.value("byteOffset", 0) > 9;
        }
        EXPECT_TRUE(after_image);
    }
}

TEST(GltfExportTest, FailedWritesLeaveTheOldFile) {
    const auto dir = MakeTempDir("fail");
    DesignObjectLookup lookup;
    Scene scene("s");
    scene.createChild().setGeometryChild(Cube());
    const Buffer<UUID> models = AddScene(lookup, scene);

    // A read-only file and a locked folder, tried by a user without root's rights.
    const auto shared = MakeSharedTempDir("fail");
    WriteFile(shared / "kept.glb", "old");
    // A read-only file that another user cannot replace.
    chmod((shared / "kept.glb").c_str(), 0444);
    std::shared_ptr<LogCollector> log;
    std::string error;
    {
        AsOtherUser other;
        error = Export(lookup, models, shared / "kept.glb", false, &log);
    }
    // rfind(prefix, 0) == 0 tests that the error starts with the prefix.
    EXPECT_EQ(error.rfind("Could not write glTF file", 0), 0u) << error;
    EXPECT_TRUE(log->contains("Could not write glTF file", LogLevel::Error));
    EXPECT_EQ(BytesOf(shared / "kept.glb"), "old");

    std::filesystem::create_directory(shared / "locked");
    WriteFile(shared / "locked" / "x.gltf", "old json");
    WriteFile(shared / "locked" / "x.bin", "old bin");
    // A folder with mode 0555 lets no one but root create or rename in it. The listing afterwards
    // shows that neither old file changed and no temporary file was left.
    chmod((shared / "locked").c_str(), 0555);
    {
        AsOtherUser other;
        error = Export(lookup, models, shared / "locked" / "x.gltf");
    }
    EXPECT_EQ(error.rfind("Could not write glTF file", 0), 0u) << error;
    EXPECT_EQ(BytesOf(shared / "locked" / "x.gltf"), "old json");
    EXPECT_EQ(BytesOf(shared / "locked" / "x.bin"), "old bin");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(shared / "locked")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"x.bin", "x.gltf"}));

    // A missing parent folder must fail with the same message.
    error = Export(lookup, models, dir / "missing" / "folder" / "x.glb");
    EXPECT_EQ(error.rfind("Could not write glTF file", 0), 0u) << error;

    // A full disk, as a file size limit: the write fails and the old file stays.
    WriteFile(dir / "full.glb", "old");
    {
        // A 512-byte file size limit makes larger writes fail with EFBIG. SIGXFSZ is ignored so
        // the process is not killed, and both the limit and the handler are restored right after
        // the export.
        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto handler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 512;
        setrlimit(RLIMIT_FSIZE, &small);
        error = Export(lookup, models, dir / "full.glb");
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);
    }
    EXPECT_EQ(error.rfind("Could not write glTF file", 0), 0u) << error;
    {
        std::ifstream in(dir / "full.glb");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }

    // An overwritten export keeps the mode of the file it replaces: a private file stays
    // private, the .bin of a .gltf too.
    WriteFile(dir / "private.glb", "old");
    ASSERT_EQ(Export(lookup, models, dir / "private.gltf"), "");
    const auto inode = [&](const char* name) {
        struct stat info {};
        stat((dir / name).c_str(), &info);
        return info.st_ino;
    };
    std::map<std::string, ino_t> replaced;
    for (const char* name : {"private.glb", "private.gltf", "private.bin"}) {
        chmod((dir / name).c_str(), 0600);
        replaced[name] = inode(name);
    }
    ASSERT_EQ(Export(lookup, models, dir / "private.glb"), "");
    ASSERT_EQ(Export(lookup, models, dir / "private.gltf"), "");
    for (const char* name : {"private.glb", "private.gltf", "private.bin"}) {
        struct stat info {};
        ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
        EXPECT_NE(inode(name), replaced[name]) << name << " was not written anew";
    }

    // Nothing but the finished files is left behind.
    ASSERT_EQ(Export(lookup, models, dir / "x.gltf"), "");
    // Every export above, failed or not, leaves only its finished files in the folder.
    EXPECT_EQ(Kavro::Test::FileNames(dir),
              (std::vector<std::string>{"full.glb", "private.bin", "private.glb", "private.gltf",
                                        "x.bin", "x.gltf"}));
}

TEST(GltfExportTest, OnlyPrimitivesThatExistAreWritten) {
    // A glTF primitive without indices draws every vertex in order: it is written only for
    // points that never had a definition.
    const Vector3d nan(NAN, 0, 0);
    // Vertex 0 is NaN and is dropped, and so is every primitive through it. The five finite
    // vertices remain, so a kept primitive's POSITION count is 5 even when it uses only three of
    // them.
    const std::vector<Vector3d> six = {nan, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    struct Case {
        const char* name;
        DynamicPointer<Geometry> geometry;
        int mode;       // -1: no mesh
        size_t count;   // the mesh's POSITION count
        int indices;    // index count, -1 for none
        u32 triangles;  // as assimp reads the .glb
    };
    // In order: triangle (0,1,2) uses vertex 0, so no mesh is written. Of (0,1,2, 3,4,5) only
    // (3,4,5) stays, giving 3 indices and 1 triangle. Segments (0,1) and (2,0) both touch vertex
    // 0. Points (0,0) are both dropped. Points without a definition are written with no indices
    // and mode 0.
    const std::vector<Case> cases = {
        {"a triangle whose only dropped vertex is its corner",
         Bare(six, PrimitiveMode::e_triangles, {0, 1, 2}), -1, 0, 0, 0},
        {"its neighbour stays", Bare(six, PrimitiveMode::e_triangles, {0, 1, 2, 3, 4, 5}), 4, 5, 3,
         1},
        {"vertices without any primitive", Bare(six, PrimitiveMode::e_triangles, {}), -1, 0, 0, 0},
        {"segments only through the dropped vertex",
         Bare(six, PrimitiveMode::e_lines, {0, 1, 2, 0}), -1, 0, 0, 0},
        {"lines without primitives", Bare(six, PrimitiveMode::e_line_strip, {}), -1, 0, 0, 0},
        {"points all dropped", Bare(six, PrimitiveMode::e_points, {0, 0}), -1, 0, 0, 0},
        {"points without a definition", Bare(six, PrimitiveMode::e_points, {}), 0, 5, -1, 0},
    };
    const auto dir = MakeTempDir("existing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignObjectLookup lookup;
        Scene scene("s");
        Model model = scene.createChild();
        model.setName("Part");
        model.setGeometryChild(c.geometry);
        const Buffer<UUID> ids = AddScene(lookup, scene);
        ASSERT_EQ(Export(lookup, ids, dir / "p.gltf"), "");
        ASSERT_EQ(Export(lookup, ids, dir / "p.glb"), "");
        const nlohmann::json json = JsonOf(dir / "p.gltf");
        if (c.mode < 0) {
            EXPECT_FALSE(json.contains("meshes"));
            EXPECT_FALSE(json.contains("accessors")) << "nothing of it is written";
            for (const auto& node : json["nodes"]) {
                EXPECT_FALSE(node.contains("mesh"));
            }
        } else {
            ASSERT_EQ(json["meshes"].size(), 1u);
            const auto& primitive = json["meshes"][0]["primitives"][0];
            // 4 is glTF's default mode (triangles), so an omitted "mode" counts as triangles.
            EXPECT_EQ(primitive.value("mode", 4), c.mode);
            EXPECT_EQ(json["accessors"][primitive["attributes"]["POSITION"].get<size_t>()]["count"],
                      c.count);
            if (c.indices < 0) {
                EXPECT_FALSE(primitive.contains("indices"));
            } else {
                EXPECT_EQ(json["accessors"][primitive["indices"].get<size_t>()]["count"],
                          c.indices);
            }
        }
        EXPECT_EQ(AssimpTriangles(dir / "p.glb").size(), c.triangles);
    }
}

TEST(GltfExportTest, NamesThatAreNotUtf8AreReadAsLatin1) {
    // Names on the model, its geometry and its material, read back by assimp.
    struct Case {
        const char* name;
        std::string given;
        std::string written;
    };
    // A name that is not valid UTF-8 as a whole is converted byte by byte from Latin-1, with each
    // byte of 0x80 or more becoming two bytes. "A\xc3" is a cut sequence, so \xc3 becomes
    // \xc3\x83. In the mixed case the valid \xc3\xa9 is converted too, because the trailing \xe9
    // makes the whole name invalid.
    const std::vector<Case> cases = {
        {"Latin-1", "W\xfcrfel", "W\xc3\xbcrfel"},
        {"UTF-8 stays", "W\xc3\xbcrfel", "W\xc3\xbcrfel"},
        {"a cut UTF-8 sequence", "A\xc3", "A\xc3\x83"},
        {"UTF-8 beside a Latin-1 byte", "\xc3\xa9t\xe9", "\xc3\x83\xc2\xa9t\xc3\xa9"},
        {"ASCII", "Cube", "Cube"},
    };
    const auto dir = MakeTempDir("names");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignObjectLookup lookup;
        Scene scene("names");
        Model model = scene.createChild();
        model.setName(StringView(c.given.c_str()));
        auto cube = Cube();
        cube->setName(StringView(c.given.c_str()));
        model.setGeometryChild(cube);
        model.createChildMaterial()->setName(StringView(c.given.c_str()));
        const Buffer<UUID> ids = AddScene(lookup, scene);
        for (const char* file : {"names.gltf", "names.glb"}) {
            SCOPED_TRACE(file);
            ASSERT_EQ(Export(lookup, ids, dir / file), "");
            Assimp::Importer importer;
            const aiScene* read = importer.ReadFile((dir / file).string(), 0);
            ASSERT_NE(read, nullptr) << importer.GetErrorString();
            ASSERT_EQ(read->mNumMeshes, 1u);
            EXPECT_EQ(std::string(read->mMeshes[0]->mName.C_Str()), c.written);
            ASSERT_GE(read->mNumMaterials, 1u);
            aiString material;
            read->mMaterials[read->mMeshes[0]->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
            EXPECT_EQ(std::string(material.C_Str()), c.written);
            // The node is found by its converted name, and it must use the single mesh.
            const aiNode* node = read->mRootNode->FindNode(c.written.c_str());
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(node->mNumMeshes, 1u);
            EXPECT_EQ(node->mMeshes[0], 0u);
        }
    }
}

TEST(GltfExportTest, MaterialsRoundTripTheirNamesWhiteAndOpacity) {
    DesignObjectLookup lookup;
    Scene scene("materials");
    struct Part {
        const char* name;
        std::function<void(Material&)> set;
    };
    // "Plain" keeps the default material and "White" sets white explicitly; both must be written
    // as white and opaque. "Glass" has opacity 0.5, which must become alpha 0.5 with alphaMode
    // BLEND.
    const std::vector<Part> parts = {
        {"Plain", [](Material&) {}},  // the default material
        {"White",
         [](Material& m) {
             m.setColor(UVType::e_diffuse, {255, 255, 255, 255});
         }},
        {"Glass",
         [](Material& m) {
             m.setColor(UVType::e_diffuse, {40, 80, 200, 255});
             m.setOpacity(0.5);
         }},
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        Model model = scene.createChild();
        model.setName(parts[i].name);
        model.setTransform(Matrix4d::Translation({2.0 * double(i), 0, 0}));
        model.setGeometryChild(Cube());
        auto material = model.createChildMaterial();
        material->setName(StringView(String(parts[i].name) + " paint"));
        parts[i].set(*material);
    }
    const Buffer<UUID> ids = AddScene(lookup, scene);
    const auto dir = MakeTempDir("materials");
    ASSERT_EQ(Export(lookup, ids, dir / "first.gltf"), "");
    const auto check = [&](const std::filesystem::path& path) {
        SCOPED_TRACE(path.filename().string());
        const nlohmann::json json = JsonOf(path);
        ASSERT_EQ(json["materials"].size(), 3u);
        std::map<std::string, nlohmann::json> by_name;
        for (const auto& m : json["materials"]) {
            by_name[m.value("name", "")] = m;
        }
        for (const char* white : {"Plain paint", "White paint"}) {
            ASSERT_TRUE(by_name.count(white)) << white;
            // The defaults given to value() are glTF's own defaults, so a material that omits
            // baseColorFactor or alphaMode passes as well.
            const auto factor = by_name[white]["pbrMetallicRoughness"].value(
                "baseColorFactor", std::vector<double>{1, 1, 1, 1});
            EXPECT_EQ(factor, (std::vector<double>{1, 1, 1, 1})) << white;
            EXPECT_EQ(by_name[white].value("alphaMode", "OPAQUE"), "OPAQUE");
        }
        ASSERT_TRUE(by_name.count("Glass paint"));
        EXPECT_EQ(by_name["Glass paint"]["alphaMode"], "BLEND");
        EXPECT_NEAR(
            by_name["Glass paint"]["pbrMetallicRoughness"]["baseColorFactor"][3].get<double>(), 0.5,
            1e-6);
        // assimp reads the same names and a half-transparent glass.
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path.string(), 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        bool glass = false;
        for (unsigned i = 0; i < read->mNumMaterials; ++i) {
            aiString name;
            read->mMaterials[i]->Get(AI_MATKEY_NAME, name);
            if (std::string(name.C_Str()) == "Glass paint") {
                aiColor4D colour;
                ASSERT_EQ(read->mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, colour), AI_SUCCESS);
                EXPECT_NEAR(colour.a, 0.5, 1e-6);
                glass = true;
            }
        }
        EXPECT_TRUE(glass);
    };
    check(dir / "first.gltf");
    // Read back and written again, nothing drifts: white stays white, the glass half clear.
    const auto back = ReadGltf(dir / "first.gltf");
    ASSERT_TRUE(back->ok) << back->error;
    for (const auto& material : back->scene().sceneMaterials()) {
        if (material->name().text() == String("Glass paint")) {
            EXPECT_NEAR(material->opacity(), 0.5, 1e-6);
        }
    }
    // The read-back lookup and models are written again, so any drift on read or write would show
    // up in the second check.
    ASSERT_EQ(Export(*back->lookup, back->parameters.models, dir / "second.gltf"), "");
    check(dir / "second.gltf");
}

TEST(GltfExportTest, ImagesAreSharedAsPngOrJpegUnderTheirBaseName) {
    const auto dir = MakeTempDir("shared-images");
    // One red pixel, encoded below by Qt into formats that are written to files.
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    auto encode = [&](const char* format) {
        QByteArray bytes;
        QBuffer device(&bytes);
        EXPECT_TRUE(device.open(QIODevice::WriteOnly));
        EXPECT_TRUE(red.save(&device, format)) << format;
        return std::string(bytes.constData(), size_t(bytes.size()));
    };
    // A 1 x 1 GIF whose one pixel is red (Qt reads GIF but does not write it).
    static const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1, 0, 0x80, 0,
                                        0,   0xFF, 0,   0,   0,   0,   0, 0x2C, 0, 0, 0,    0,
                                        1,   0,    1,   0,   0,   2,   2, 0x44, 1, 0, 0x3B};
    // The folder name is searched for in the output below, so the export must not carry it into
    // either file.
    const std::string folder = (dir / "private folder").string();
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/red.bmp", encode("BMP"));
    WriteFile(folder + "/red.gif", std::string(reinterpret_cast<const char*>(gif), sizeof(gif)));
    WriteFile(folder + "/red.webp", encode("WEBP"));
    WriteFile(folder + "/red.jpg", encode("JPEG"));
    DesignObjectLookup lookup;
    Scene scene("images");
    ImageFactory& store = ImageFactory::DefaultFactory();
    for (const char* file : {"red.bmp", "red.gif", "red.webp", "red.jpg"}) {
        // An image file beside a model is kept under its full path, as the import keeps it.
        const String path(folder + "/" + file);
        // Each image is registered under its full path, so the export must reduce the name to its
        // base name.
        ASSERT_TRUE(store.addImageFile(path, File(path), true)) << file;
        Model model = scene.createChild();
        model.setGeometryChild(Cube());
        auto material = model.createChildMaterial();
        material->setUVMode(UVType::e_diffuse, UVMode::e_image);
        material->setUVImage(UVType::e_diffuse, path);
    }
    const Buffer<UUID> ids = AddScene(lookup, scene);
    ASSERT_EQ(Export(lookup, ids, dir / "shared.gltf"), "");
    const auto images = ImagesOf(dir / "shared.gltf");
    ASSERT_EQ(images.size(), 4u);
    std::set<std::string> names;
    for (const EmbeddedImage& image : images) {
        SCOPED_TRACE(image.name);
        names.insert(image.name);
        // The JPEG stays JPEG; BMP, GIF and WebP are written as PNG.
        EXPECT_EQ(image.mime, image.name == "red.jpg" ? "image/jpeg" : "image/png");
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(image.bytes.data()),
                                         int(image.bytes.size()),
                                         image.name == "red.jpg" ? "JPEG" : "PNG"));
        const QColor pixel = decoded.pixelColor(0, 0);
        // Loose bounds, because JPEG is lossy even for one pure red pixel.
        EXPECT_GT(pixel.red(), 240);
        EXPECT_LT(pixel.green() + pixel.blue(), 30);
    }
    EXPECT_EQ(names, (std::set<std::string>{"red.bmp", "red.gif", "red.webp", "red.jpg"}));
    // The local folder is named nowhere in the files to share.
    for (const char* file : {"shared.gltf", "shared.bin"}) {
        EXPECT_EQ(BytesOf(dir / file).find("private folder"), std::string::npos) << file;
    }
}

TEST(GltfExportTest, ExchangeWithAUnitScalesAroundTheParentTransform) {
    // A part below a moved and turned parent, written with a unit of 1000 (metres to
    // millimetres): glTF's world is the axis exchange of 1000 times the scene's world.
    DesignObjectLookup lookup;
    Scene scene("units");
    Model parent = scene.createChild();
    parent.setTransform(Matrix4d::Scale(Vector3d(1, 1, 2)) *
                        Matrix4d::Translation({0.5, -0.25, 0.125}));
    Model part = parent.createChild();
    part.setName("Part");
    part.setTransform(Matrix4d::Translation({0, 0.1, 0}));
    part.setGeometryChild(Cube(0.2));
    {
        WLock lock = lookup.writeLock();
        lookup.addScene(scene);
    }
    const Buffer<UUID> ids{part.id()};
    const auto path = MakeTempDir("units") / "units.glb";
    GLTFFactory& factory = GLTFFactory::DefaultFactory();
    FactoryParameters parameters;
    parameters.setFile(File(String(path.string())));
    parameters.lookup = &lookup;
    parameters.models = ids;
    parameters.options = factory.defaultWriteOptions(parameters);
    // A unit of 1000 applied on export.
    parameters.options.unit_matrix = Matrix4d::Scale(1000.0);
    ASSERT_TRUE(factory.writeFile(parameters));

    // The expected triangles are the scene's world triangles scaled by 1000, so the unit applies
    // to the whole world position, parent transform included, not only to the part's local
    // transform.
    std::vector<Triangle> expected = WorldOf(lookup, ids);
    for (Triangle& t : expected) {
        for (Vector3d& p : t) {
            p = p * 1000.0;
        }
    }
    ExpectSameTriangles(expected, AssimpTriangles(path));
    // Read with the same unit, the part is where it was.
    DesignObjectLookup back;
    FactoryParameters read;
    read.setFile(File(String(path.string())));
    read.lookup = &back;
    read.options = factory.defaultReadOptions(read);
    // Reading with the same unit undoes the scale, so the part returns to where it was.
    read.options.unit_matrix = Matrix4d::Scale(1000.0);
    ASSERT_TRUE(factory.readFile(read));
    ExpectSameTriangles(WorldOf(lookup, ids), WorldTriangles(back.model(read.models[0])));
}

// The buffer of a .gltf goes beside it under the first name that is free ("<stem>.bin",
// "<stem>_1.bin", ...) or that the .gltf being replaced references as its own; every other file,
// folder or link there is someone's and keeps its bytes. Each export reads back.
TEST(GltfExportTest, TheBufferFileReplacesNoFileOfAnother) {
    namespace fs = std::filesystem;
    DesignObjectLookup lookup;
    Scene scene("s");
    scene.createChild().setGeometryChild(Cube());
    const Buffer<UUID> models = AddScene(lookup, scene);
    const auto export_to = [&](const fs::path& path) { return Export(lookup, models, path); };
    // 200 nested arrays, deeper than PreScanJson's limit of 128, so such a b.gltf cannot be read
    // as a glTF that owns b.bin.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // A folder for links and another holding a .gltf and a b.bin of the user's.
    const auto two_folders = [](const fs::path& d) {
        fs::create_directory(d / "links");
        fs::create_directory(d / "other");
        WriteFile(d / "other" / "b.bin", "mine");
        WriteFile(d / "other" / "real.gltf", R"({"asset":{"version":"2.0"}})");
    };
    const auto linked = [two_folders](const fs::path& d) {
        two_folders(d);
        fs::create_symlink("../other/real.gltf", d / "links" / "b.gltf");
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> before;  // what the folder holds first
        std::string target;
        std::string uri;  // of the written buffer; empty when no buffer file is written
        std::set<std::string> written;  // the files the export may change
    };
    // The first name, b.bin, is reused only when the replaced b.gltf is a readable glTF naming it
    // as a bare relative URI and it is a plain file. Once an export has taken b_1.bin, saving
    // again keeps b_1.bin, even after b.bin is freed. A file that is no JSON, JSON without an
    // asset, or nested too deep owns nothing. Absolute paths, file: URIs, "./" and "../" forms and
    // data URIs do not count as references beside it.
    const Case cases[] = {
        {"an unrelated b.bin",
         [](const fs::path& d) { WriteFile(d / "b.bin", "user data"); },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"saved again over its own export",
         [&](const fs::path& d) {
             WriteFile(d / "b.bin", "user data");
             ASSERT_EQ(export_to(d / "b.gltf"), "");
             ASSERT_EQ(export_to(d / "b.gltf"), "");
         },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"saved again, its buffer free again",
         [&](const fs::path& d) {
             WriteFile(d / "b.bin", "user data");
             ASSERT_EQ(export_to(d / "b.gltf"), "");
             fs::remove(d / "b.bin");
         },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"a .gltf from elsewhere with its b.bin",
         [](const fs::path& d) { WriteFile(d / "b.gltf", ForeignGltf(d, "b.bin", "b.bin")); },
         "b.gltf",
         "b.bin",
         {"b.gltf", "b.bin"}},
        {"a .gltf from elsewhere, its buffer's name percent-encoded",
         [](const fs::path& d) {
             // The old URI "my%20model.bin" is percent-decoded to find "my model.bin"; the new URI
             // is written percent-encoded again.
             WriteFile(d / "my model.gltf", ForeignGltf(d, "my%20model.bin", "my model.bin"));
         },
         "my model.gltf",
         "my%20model.bin",
         {"my model.gltf", "my model.bin"}},
        {"b.bin and b_1.bin unrelated",
         [](const fs::path& d) {
             WriteFile(d / "b.bin", "user data");
             WriteFile(d / "b_1.bin", "more user data");
         },
         "b.gltf",
         "b_2.bin",
         {"b.gltf", "b_2.bin"}},
        {"a b.gltf that is no JSON",
         [](const fs::path& d) {
             WriteFile(d / "b.gltf", "b.bin");
             WriteFile(d / "b.bin", "user data");
         },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"a b.gltf that is JSON but no glTF",
         [](const fs::path& d) {
             WriteFile(d / "b.gltf", R"({"buffers": [{"uri": "b.bin"}]})");
             WriteFile(d / "b.bin", "user data");
         },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"a b.gltf nested deeper than a reader goes",
         [&](const fs::path& d) {
             WriteFile(d / "b.gltf",
                       ForeignGltf(d, "b.bin", nullptr, {{"x", nlohmann::json::parse(deep)}}));
             WriteFile(d / "b.bin", "user data");
         },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"a b.gltf naming b.bin only by a path or as data",
         [](const fs::path& d) {
             const std::string absolute = (d / "b.bin").string();
             WriteFile(d / "b.gltf",
                       ForeignGltf(d, "../" + d.filename().string() + "/b.bin", nullptr,
                                   {{"images",
                                     {{{"uri", absolute}},
                                      {{"uri", "file://" + absolute}},
                                      {{"uri", "./b.bin"}},
                                      {{"uri", "data:application/octet-stream;base64,AAAA"}}}}}));
             WriteFile(d / "b.bin", "user data");
         },
         "b.gltf",
         "b_1.bin",
         {"b.gltf", "b_1.bin"}},
        {"links and a folder under the names",
         [](const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             WriteFile(d / "elsewhere" / "data", "user data");
             fs::create_symlink("elsewhere/data", d / "b.bin");
             // A link to a file, a dangling link and a folder each take a name, so b_3.bin is the
             // first free one, whether or not the old .gltf references them.
             fs::create_symlink("elsewhere/missing", d / "b_1.bin");
             fs::create_directory(d / "b_2.bin");
         },
         "b.gltf",
         "b_3.bin",
         {"b.gltf", "b_3.bin"}},
        {"links and a folder under the names the replaced .gltf references",
         [](const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             WriteFile(d / "elsewhere" / "data", "user data");
             fs::create_symlink("elsewhere/data", d / "b.bin");
             fs::create_symlink("elsewhere/missing", d / "b_1.bin");
             fs::create_directory(d / "b_2.bin");
             WriteFile(d / "b.gltf",
                       ForeignGltf(d, "b.bin", nullptr,
                                   {{"images", {{{"uri", "b_1.bin"}}, {{"uri", "b_2.bin"}}}}}));
         },
         "b.gltf",
         "b_3.bin",
         {"b.gltf", "b_3.bin"}},
        {"a name with spaces and more than ASCII",
         [](const fs::path& d) { WriteFile(d / "Würfel 1 #.bin", "user data"); },
         "Würfel 1 #.gltf",
         "W%C3%BCrfel%201%20%23_1.bin",
         {"Würfel 1 #.gltf", "Würfel 1 #_1.bin"}},
        {"a .glb",
         [](const fs::path& d) { WriteFile(d / "b.bin", "user data"); },
         "b.glb",
         "",
         {"b.glb"}},
        // Through a link the JSON replaces the link's target: the buffer goes beside it, named
        // after it, and nothing goes beside the link.
        {"a relative link to a .gltf in another folder",
         linked,
         "links/b.gltf",
         "real.bin",
         {"other/real.gltf", "other/real.bin"}},
        {"an absolute link, a real.bin of the user's beside its target",
         [&](const fs::path& d) {
             two_folders(d);
             WriteFile(d / "other" / "real.bin", "user data");
             fs::create_symlink(d / "other" / "real.gltf", d / "links" / "b.gltf");
         },
         "links/b.gltf",
         "real_1.bin",
         {"other/real.gltf", "other/real_1.bin"}},
        {"a chain of links",
         [&](const fs::path& d) {
             two_folders(d);
             fs::create_directory(d / "mid");
             fs::create_symlink("../mid/c.gltf", d / "links" / "b.gltf");
             fs::create_symlink("../other/real.gltf", d / "mid" / "c.gltf");
         },
         "links/b.gltf",
         "real.bin",
         {"other/real.gltf", "other/real.bin"}},
        {"a link in a folder reached through a link",
         [&](const fs::path& d) {
             linked(d);
             fs::create_directories(d / "deep" / "sub");
             fs::create_directory_symlink("../../links", d / "deep" / "sub" / "dl");
         },
         "deep/sub/dl/b.gltf",
         "real.bin",
         {"other/real.gltf", "other/real.bin"}},
        {"saved again through the link",
         [&](const fs::path& d) {
             linked(d);
             ASSERT_EQ(export_to(d / "links" / "b.gltf"), "");
         },
         "links/b.gltf",
         "real.bin",
         {"other/real.gltf", "other/real.bin"}},
        {"saved in its own folder, then through the link",
         [&](const fs::path& d) {
             linked(d);
             ASSERT_EQ(export_to(d / "other" / "real.gltf"), "");
         },
         "links/b.gltf",
         "real.bin",
         {"other/real.gltf", "other/real.bin"}},
        {"a dangling link",
         [&](const fs::path& d) {
             two_folders(d);
             WriteFile(d / "other" / "new.bin", "user data");
             // The dangling link's target does not exist yet. The JSON is created there, named
             // "new", and its buffer skips the user's new.bin.
             fs::create_symlink("../other/new.gltf", d / "links" / "b.gltf");
         },
         "links/b.gltf",
         "new_1.bin",
         {"other/new.gltf", "other/new_1.bin"}},
        {"a link to a .glb",
         [&](const fs::path& d) {
             two_folders(d);
             WriteFile(d / "other" / "real.glb", "old");
             fs::create_symlink("../other/real.glb", d / "links" / "b.glb");
         },
         "links/b.glb",
         "",
         {"other/real.glb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = MakeTempDir("buffer");
        c.before(dir);
        const auto before = Contents(dir);
        // Each case starts in a fresh folder. Every entry outside `written` must keep its bytes,
        // and nothing new may appear besides those files.
        ASSERT_EQ(export_to(dir / c.target), "");
        // Nothing but the export's own files changed, and nothing else was made.
        const auto after = Contents(dir);
        for (const auto& [name, content] : before) {
            if (!c.written.count(name)) {
                EXPECT_TRUE(after.count(name) && after.at(name) == content) << name;
            }
        }
        std::set<std::string> names;
        for (const auto& entry : after) {
            names.insert(entry.first);
        }
        for (const auto& entry : before) {
            names.erase(entry.first);
        }
        for (const std::string& name : c.written) {
            names.erase(name);
        }
        EXPECT_EQ(names, std::set<std::string>()) << "made beside the export";
        if (!c.uri.empty()) {
            const auto json = JsonOf(dir / c.target);
            ASSERT_EQ(json["buffers"].size(), 1u);
            EXPECT_EQ(json["buffers"][0]["uri"], c.uri);
            for (const std::string& name : c.written) {
                if (name.ends_with(".bin")) {
                    std::error_code missing;
                    // With an error code, file_size returns -1 for a missing file instead of
                    // throwing, so a missing .bin fails this comparison.
                    EXPECT_EQ(fs::file_size(dir / name, missing), json["buffers"][0]["byteLength"])
                        << name;
                }
            }
        }
        // assimp takes a URI's letters for the file's name (it decodes no "%20"); tinygltf under
        // the import decodes them, as glTF asks. assimp resolves URIs beside the path it is
        // given, so it reads the file the JSON went to; the import reads that and the path saved.
        const fs::path landed = fs::canonical(dir / c.target);
        if (c.uri.find('%') == std::string::npos) {
            ExpectSameTriangles(WorldOf(lookup, models), AssimpTriangles(landed));
        }
        // The file is read back both through the given path (possibly a link) and at its canonical
        // place, and the buffer must resolve from both.
        for (const fs::path& path : {dir / c.target, landed}) {
            SCOPED_TRACE(path);
            const auto back = ReadGltf(path);
            EXPECT_TRUE(back->ok) << back->error;
            if (back->ok) {
                ExpectSameTriangles(WorldOf(lookup, models), WorldTriangles(back->scene()));
            }
        }
    }

    // A pipe under the .gltf's name is neither read nor replaced.
    const fs::path pipe = MakeTempDir("pipe");
    ASSERT_EQ(mkfifo((pipe / "b.gltf").c_str(), 0600), 0);
    EXPECT_EQ(export_to(pipe / "b.gltf").rfind("Could not write glTF file", 0), 0u);
    // Contents reports the FIFO as "other", unchanged and unread.
    EXPECT_EQ(Contents(pipe), (std::map<std::string, std::string>{{"b.gltf", "other"}}));

    // Through a link, the target's folder with every name taken fails the save, naming that
    // folder, and nothing is written on either side of the link.
    const fs::path full = MakeTempDir("full");
    linked(full);
    // real.bin and real_1.bin to real_999.bin take all 1000 candidate names. The message names the
    // folder as the link's folder joined with its relative target ("links/../other"), not in
    // canonical form.
    WriteFile(full / "other" / "real.bin", "");
    for (int i = 1; i < 1000; ++i) {
        WriteFile(full / "other" / ("real_" + std::to_string(i) + ".bin"), "");
    }
    const auto crowded = Contents(full);
    EXPECT_EQ(export_to(full / "links" / "b.gltf"),
              "Could not write glTF file " + (full / "links" / "b.gltf").string() +
                  ": no name is free for its buffer file in the folder " +
                  (full / "links" / ".." / "other").string() +
                  ": real.bin to real_999.bin are all taken");
    EXPECT_TRUE(Contents(full) == crowded) << "a file was written";

    // Only the target's folder must be writable, as another user finds it: a locked folder of
    // links saves; a locked target folder fails with the reason and writes nothing.
    for (const bool target_locked : {false, true}) {
        SCOPED_TRACE(target_locked ? "the target's folder locked" : "the link's folder locked");
        const fs::path shared = MakeSharedTempDir("locked");
        linked(shared);
        // The target file is writable by anyone, so only the folders' modes decide the outcome for
        // the other user.
        chmod((shared / "other" / "real.gltf").c_str(), 0666);
        chmod((shared / "links").c_str(), target_locked ? 0777 : 0555);
        chmod((shared / "other").c_str(), target_locked ? 0555 : 0777);
        const auto locked = Contents(shared);
        std::string error;
        {
            AsOtherUser other;
            error = export_to(shared / "links" / "b.gltf");
        }
        const auto after = Contents(shared);
        if (target_locked) {
            EXPECT_EQ(error, "Could not write glTF file " + (shared / "links" / "b.gltf").string() +
                                 ": Permission denied");
            EXPECT_TRUE(after == locked) << "a file was written";
        } else {
            ASSERT_EQ(error, "");
            EXPECT_EQ(after.at("links/b.gltf"), "link to ../other/real.gltf");
            EXPECT_EQ(after.at("other/b.bin"), "mine");
            // Exactly one new entry, other/real.bin; the link itself stays a link and the user's
            // b.bin keeps its bytes.
            EXPECT_EQ(after.size(), locked.size() + 1) << "only other/real.bin is new";
            EXPECT_TRUE(after.count("other/real.bin"));
            const auto back = ReadGltf(shared / "links" / "b.gltf");
            ASSERT_TRUE(back->ok) << back->error;
            ExpectSameTriangles(WorldOf(lookup, models), WorldTriangles(back->scene()));
        }
    }
}

// Through the registry, as Save As, Open and the command line go, a glTF failure is said once.
TEST(GltfExportTest, FailuresThroughTheRegistryAreSaidOnce) {
    // Registers the factory so IOFactory's ReadFile and WriteFile dispatch to it.
    IOFactory::EnableFactory(GLTFFactory::DefaultFactory());
    const auto dir = MakeTempDir("once");
    DesignObjectLookup lookup;
    Scene scene("s");
    scene.createChild().setGeometryChild(Cube());
    const Buffer<UUID> models = AddScene(lookup, scene);
    // Every name for the buffer of x.gltf taken.
    WriteFile(dir / "x.bin", "");
    // x.bin through x_999.bin take every buffer name for x.gltf, so the write must fail before any
    // file is made.
    for (int i = 1; i < 1000; ++i) {
        WriteFile(dir / ("x_" + std::to_string(i) + ".bin"), "");
    }
    // The text starts with the "glTF" magic but is 15 bytes, less than the 20 FindJsonChunk needs,
    // so it is taken as a .glb and fails as a container.
    WriteFile(dir / "broken.glb", "glTF not really");
    for (const bool read : {false, true}) {
        FactoryParameters parameters;
        parameters.setFile(File(String((dir / (read ? "broken.glb" : "x.gltf")).string())));
        parameters.lookup = &lookup;
        parameters.models = read ? Buffer<UUID>() : models;
        auto [log, collector] = LogCollector::Create();
        parameters.log = log;
        EXPECT_FALSE(read ? IOFactory::ReadFile(parameters) : IOFactory::WriteFile(parameters));
        const std::vector<String> errors = collector->messages(LogLevel::Error);
        // Exactly one Error message must be logged for each failure, whether it is a read or a
        // write.
        ASSERT_EQ(errors.size(), 1u)
            << read << ": " << (errors.empty() ? "" : errors.back().c_str());
        EXPECT_TRUE(
            errors[0].startsWith(read ? "Could not parse glTF file" : "Could not write glTF file"))
            << errors[0].c_str();
        if (!read) {
            EXPECT_TRUE(errors[0].endsWith("no name is free for its buffer file in the folder " +
                                           String(dir.string()) +
                                           ": x.bin to x_999.bin are all taken"))
                << errors[0].c_str();
            // The failed write leaves no x.gltf behind.
            EXPECT_FALSE(std::filesystem::exists(dir / "x.gltf"));
        }
    }
    IOFactory::DisableFactory(GLTFFactory::DefaultFactory());
}
