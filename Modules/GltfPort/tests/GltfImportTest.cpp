/*
 * Tests the glTF importer end to end. Each test builds a document with GltfBuilder or as raw text,
 * writes it to a temporary folder, reads it with ReadGltf, and inspects the resulting geometry,
 * materials, model tree, shared image store and log. Cases cover primitive modes and index
 * handling, vertex centring, material factors, node graphs with cycles and repeats, scene choice,
 * cancelling, and image naming and lookup. They also check that malformed or oversized files are
 * refused with a given error text and an empty lookup. The JSON pre-scan is also called directly
 * through FindJsonChunk and PreScanJson.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "GltfFixtures.h"
#include "GltfInternal.h"
#include "Scenia/ImageFactory.h"
#include "Scenia/Material.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;
using namespace Kavro::Test;
using nlohmann::json;

namespace {

// Five xyz positions: (0,0,0), (1,0,0), (0,1,0), (1,1,0), (2,1,0). Valid indices are 0–4, so any
// index of 5 or more lies past the vertices.
const std::vector<float> kFiveVertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};

std::vector<u32> Definition(const Geometry& g) {
    // Copies the stored definition index list so it can be compared with a plain vector.
    const PrimitiveDefinition def = g.optimizedPrimitiveDef(PrimitiveProperty::e_definition);
    return std::vector<u32>(def.indices, def.indices + def.count);
}

// Pre-order search: the root's own geometry comes before any child's. Returns a null pointer when
// the tree holds no geometry.
DynamicPointer<Geometry> FirstGeometry(const Model& root) {
    if (root.getGeometry()) {
        return root.getGeometry();
    }
    for (u32 i = 0; i < root.childCount(); ++i) {
        if (auto g = FirstGeometry(root.child(i))) {
            return g;
        }
    }
    return {};
}

// Puts the file in a folder from MakeTempDir; `binary` selects the .glb form.
std::filesystem::path Write(const GltfBuilder& builder, const char* name, bool binary = false) {
    const auto dir = MakeTempDir("gltf");
    const auto path = dir / name;
    WriteFile(path, binary ? builder.glb() : builder.gltf());
    return path;
}

}  // namespace

TEST(GltfImportTest, IndicesByMode) {
    // `mode` is the glTF mode number written into the primitive, `stored` is the mode the geometry
    // keeps, and `expected` is its definition index list.
    struct Case {
        const char* name;
        int mode;
        std::vector<unsigned> indices;  // empty: no index accessor
        PrimitiveMode stored;
        std::vector<u32> expected;
    };
    // Traces: strip 0..4 → (0,1,2),(2,1,3),(2,3,4), with every second triangle flipping its first
    // two indices. Fan → every triangle shares index 0. Five line indices → pairs (0,1),(2,3), and
    // the odd index 4 is dropped. No indices → vertices in order, so 5 vertices give one triangle
    // and two are left over. Index 7 ≥ 5 drops only the triangle that uses it, and index 9 drops
    // only its point. A loop is stored as a strip that repeats its first index and ends with
    // kPrimitiveRestart.
    const std::vector<Case> cases = {
        {"strip of 5", 5, {0, 1, 2, 3, 4}, PrimitiveMode::e_triangles, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"fan of 5", 6, {0, 1, 2, 3, 4}, PrimitiveMode::e_triangles, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"lines of 5 indices", 1, {0, 1, 2, 3, 4}, PrimitiveMode::e_lines, {0, 1, 2, 3}},
        {"no indices", 4, {}, PrimitiveMode::e_triangles, {0, 1, 2}},
        {"index past the vertices drops its triangle",
         4,
         {0, 1, 7, 1, 3, 2},
         PrimitiveMode::e_triangles,
         {1, 3, 2}},
        {"points", 0, {4, 9, 0}, PrimitiveMode::e_points, {4, 0}},
        {"line loop closes the run",
         2,
         {0, 1, 2},
         PrimitiveMode::e_line_strip,
         {0, 1, 2, 0, kPrimitiveRestart}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GltfBuilder b;
        // The mode is always written, including 4, so every case names its mode.
        json primitive = {{"attributes", {{"POSITION", b.addFloats(kFiveVertices, "VEC3", 3)}}},
                          {"mode", c.mode}};
        if (!c.indices.empty()) {
            primitive["indices"] = b.addIndices(c.indices);
        }
        b.setScene({b.addNode({{"mesh", b.addMesh(primitive)}})});
        const auto run = ReadGltf(Write(b, "modes.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        const auto g = FirstGeometry(run->scene());
        ASSERT_TRUE(g);
        // The stored mode is checked on its own, because a line list and a triangle list could
        // share an index list.
        EXPECT_EQ(g->mode(PrimitiveProperty::e_definition), c.stored);
        EXPECT_EQ(Definition(*g), c.expected);
    }
}

// Positions x = 10, 20, 15 and y = 0, 0, 2 have bounding-box centre (15, 1). The vertices become x
// − 15 = −5 and 5, and the centre moves into the geometry transform. A y translation of 1 rather
// than the mean of 2/3 shows that the box midpoint is used.
TEST(GltfImportTest, VerticesAreCentredAndAttributesMustAgree) {
    {
        GltfBuilder b;
        const int position = b.addFloats({10, 0, 0, 20, 0, 0, 15, 2, 0}, "VEC3", 3);
        b.setScene({b.addNode({{"mesh", b.addMesh({{"attributes", {{"POSITION", position}}}})}})});
        const auto run = ReadGltf(Write(b, "centred.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        const auto g = FirstGeometry(run->scene());
        EXPECT_FLOAT_EQ(g->position(0)[0], -5.0f);
        EXPECT_FLOAT_EQ(g->position(1)[0], 5.0f);
        EXPECT_DOUBLE_EQ(g->transform().translation()[0], 15.0);
        EXPECT_DOUBLE_EQ(g->transform().translation()[1], 1.0);
    }
    {
        GltfBuilder b;
        const int position = b.addFloats(kFiveVertices, "VEC3", 3);
        // Two normals against five positions: the primitive is skipped with a warning naming
        // NORMAL, while a geometry with 0 vertices still exists.
        const int normal = b.addFloats({0, 0, 1, 0, 0, 1}, "VEC3", 3);
        b.setScene({b.addNode(
            {{"mesh",
              b.addMesh({{"attributes", {{"POSITION", position}, {"NORMAL", normal}}}})}})});
        const auto run = ReadGltf(Write(b, "mismatch.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        const auto g = FirstGeometry(run->scene());
        ASSERT_TRUE(g);
        EXPECT_EQ(g->vertexCount(), 0u) << "the primitive is skipped, nothing written";
        EXPECT_TRUE(run->log->contains("NORMAL", LogLevel::Warning));
    }
}

TEST(GltfImportTest, MaterialFactors) {
    // `none` is opaque white; `shininess` and `opacity` are compared within a tolerance;
    // `log_lines` are the unsupported-extension lines in the order expected.
    struct Case {
        const char* name;
        json material;
        RGBColor diffuse;
        double shininess;
        double opacity;
        RGBColor emissive;
        std::vector<const char*> log_lines;
    };
    // The emissive color expected when a material sets no emissive factor.
    const RGBColor none{255, 255, 255, 255};
    // Worked numbers: alpha 0.99 × 255 = 252.45 → 252, and 0.5 × 255 → 127, so fractions are cut
    // off. Factors 2 and −1 become 255 and 0. Roughness −0.2 gives shininess 128, and 1.5 gives 0.
    // An emissive factor (1, 0.5, 0) with strength 4 stays at (255, 127, 0). With MASK, opacity
    // takes the 0.3 cutoff while the diffuse alpha still comes from 0.5.
    const std::vector<Case> cases = {
        {"white leaves the default",
         {{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}}}},
         Material::kDefaultColor,
         0,
         1,
         none,
         {}},
        {"alpha 0.99 is stored",
         {{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 0.99}}}}},
         {255, 255, 255, 252},
         0,
         1,
         none,
         {}},
        {"factors past 1 are clamped",
         {{"pbrMetallicRoughness",
           {{"baseColorFactor", {2, -1, 0.5, 1}}, {"roughnessFactor", 1.5}}}},
         {255, 0, 127, 255},
         0,
         1,
         none,
         {}},
        {"negative roughness",
         {{"pbrMetallicRoughness", {{"roughnessFactor", -0.2}}}},
         Material::kDefaultColor,
         128,
         1,
         none,
         {}},
        {"emissive strength is capped at 1",
         {{"emissiveFactor", {1, 0.5, 0}},
          {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 4}}}}}},
         Material::kDefaultColor,
         0,
         1,
         {255, 127, 0, 255},
         {}},
        {"mask takes the cutoff",
         {{"alphaMode", "MASK"},
          {"alphaCutoff", 0.3},
          {"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 0.5}}}}},
         {255, 255, 255, 127},
         0,
         0.3,
         none,
         {}},
        {"clearcoat and sheen are reported in order",
         {{"name", "Paint"},
          {"extensions",
           {{"KHR_materials_sheen", json::object()}, {"KHR_materials_clearcoat", json::object()}}}},
         Material::kDefaultColor,
         0,
         1,
         none,
         {"glTF material Paint uses KHR_materials_clearcoat, which has no direct Kavro "
          "equivalent; ignored.",
          "glTF material Paint uses KHR_materials_sheen, which has no direct Kavro "
          "equivalent; ignored."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GltfBuilder b;
        // The material goes in before the mesh that refers to it as index 0.
        b.doc["materials"].push_back(c.material);
        const int position = b.addFloats(kFiveVertices, "VEC3", 3);
        b.setScene({b.addNode(
            {{"mesh", b.addMesh({{"attributes", {{"POSITION", position}}}, {"material", 0}})}})});
        const auto run = ReadGltf(Write(b, "material.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        const auto m = run->scene().sceneMaterials()[0];
        EXPECT_EQ(m->color(UVType::e_diffuse), c.diffuse);
        EXPECT_NEAR(m->shininess(), c.shininess, 1e-9);
        EXPECT_NEAR(m->opacity(), c.opacity, 1e-6);
        EXPECT_EQ(m->color(UVType::e_emissive), c.emissive);
        std::vector<String> lines;
        // Only the unsupported-extension lines are kept, so other log output can change without
        // breaking the count or order checks.
        for (const String& line : run->log->messages()) {
            if (line.hasSubString("no direct Kavro equivalent")) {
                lines.push_back(line);
            }
        }
        ASSERT_EQ(lines.size(), c.log_lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], String(c.log_lines[i]));
        }
    }
}

TEST(GltfImportTest, NodeTreeShapes) {
    GltfBuilder b;
    const int position = b.addFloats(kFiveVertices, "VEC3", 3);
    // A mesh with two primitives is pushed directly, since addMesh takes only one.
    json two = {{"primitives", json::array({{{"attributes", {{"POSITION", position}}}},
                                            {{"attributes", {{"POSITION", position}}}}})},
                {"name", "Wheel"}};
    b.doc["meshes"].push_back(two);
    const int leaf = b.addNode({{"name", "Car"}, {"mesh", 0}});
    // A cycle (2 -> 3 -> 2) and a node listed twice must neither hang nor repeat.
    const int loop_b = 2;
    const int loop_a = b.addNode({{"name", "A"},
                                  {"children", {loop_b}},
                                  {"rotation", {0, 0, 0, 1}},
                                  {"translation", {1, 2, 3}}});
    b.addNode({{"name", "B"}, {"children", {loop_a, leaf}}});
    // Car is listed twice among the roots and is also B's child; only its first use survives. Both
    // primitives become children named after the mesh with their index.
    b.setScene({leaf, loop_a, leaf});
    const auto run = ReadGltf(Write(b, "tree.gltf"));
    ASSERT_TRUE(run->ok) << run->error;
    const Model scene = run->scene();
    ASSERT_EQ(scene.childCount(), 2u);
    const Model car = scene.child(0);
    EXPECT_EQ(car.name().text(), String("Car"));
    ASSERT_EQ(car.childCount(), 2u);
    EXPECT_EQ(car.child(0).name().text(), String("Wheel-0"));
    EXPECT_EQ(car.child(1).name().text(), String("Wheel-1"));
    const Model a = scene.child(1);
    EXPECT_EQ(a.name().text(), String("A"));
    // The identity rotation leaves a pure translation.
    EXPECT_EQ(a.transform(), Matrix4d::Translation({1, 2, 3}));
    ASSERT_EQ(a.childCount(), 1u);
    EXPECT_EQ(a.child(0).name().text(), String("B"));
    // B ends up with no children: A would close the cycle, and Car is already placed.
    EXPECT_EQ(a.child(0).childCount(), 0u);
    EXPECT_TRUE(run->log->contains("used more than once", LogLevel::Warning));
}

TEST(GltfImportTest, SceneChoiceLightsAndCancel) {
    {
        SCOPED_TRACE("no scenes: every primitive under the scene");
        GltfBuilder b;
        const int position = b.addFloats(kFiveVertices, "VEC3", 3);
        // The meshes are never referenced by a node, yet each one's primitive still becomes a
        // child of the scene.
        b.addMesh({{"attributes", {{"POSITION", position}}}});
        b.addMesh({{"attributes", {{"POSITION", position}}}});
        const auto run = ReadGltf(Write(b, "noscene.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        EXPECT_EQ(run->scene().childCount(), 2u);
    }
    {
        SCOPED_TRACE("lights only");
        GltfBuilder b;
        b.doc["extensionsUsed"] = {"KHR_lights_punctual"};
        b.doc["extensions"] = {
            {"KHR_lights_punctual", {{"lights", json::array({{{"type", "point"}}})}}}};
        const auto run = ReadGltf(Write(b, "lights.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        EXPECT_EQ(run->scene().childCount(), 0u);
        EXPECT_TRUE(run->log->contains(
            "1 KHR_lights_punctual light(s) found; not imported (no Kavro equivalent).",
            LogLevel::Info));
    }
    {
        SCOPED_TRACE("a cancel between two images stops the import; the document is unchanged");
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'c', 1};
        GltfBuilder b;
        // The differing last byte gives the two images different contents, so neither is treated
        // as a copy of the other.
        for (unsigned char tag : {'a', 'b'}) {
            std::vector<unsigned char> bytes(png, png + sizeof(png));
            bytes.push_back(tag);
            b.doc["images"].push_back(
                {{"bufferView", b.addView(bytes.data(), bytes.size())}, {"mimeType", "image/png"}});
        }
        const int position = b.addFloats(kFiveVertices, "VEC3", 3);
        b.setScene({b.addNode({{"mesh", b.addMesh({{"attributes", {{"POSITION", position}}}})}})});
        // The user cancels once the first image is in the store.
        struct CancelAfterFirstImage : LogCollector {
            bool isCancelled(u32) const override {
                return ImageFactory::DefaultFactory().hasImage("cancel_between_image_0.png");
            }
        };
        auto sink = std::make_shared<CancelAfterFirstImage>();
        DesignObjectLookup lookup;
        FactoryParameters parameters;
        // Written as .glb so both images sit in the BIN chunk.
        parameters.setFile(File(String(Write(b, "cancel_between.glb", true).string())));
        parameters.lookup = &lookup;
        parameters.log = LogPtr(sink);
        parameters.options = GLTFFactory::DefaultFactory().defaultReadOptions(parameters);
        // The cancel must arrive as CancelException. Reaching the line after readFile means the
        // import ran to the end.
        try {
            GLTFFactory::DefaultFactory().readFile(parameters);
            ADD_FAILURE() << "not cancelled";
        } catch (const CancelException& e) {
            EXPECT_EQ(e.message().text(), String("Import Request Canceled"));
        }
        // The image stored before the cancel remains, but no model or root object is added.
        EXPECT_TRUE(ImageFactory::DefaultFactory().hasImage("cancel_between_image_0.png"));
        EXPECT_FALSE(ImageFactory::DefaultFactory().hasImage("cancel_between_image_1.png"));
        EXPECT_TRUE(lookup.getRootObjects().empty());
        EXPECT_TRUE(parameters.models.empty());
    }
    {
        SCOPED_TRACE("a required extension outside the known ones");
        GltfBuilder b;
        // Listing the extension as required is what causes the refusal; the message names it after
        // the parser's text.
        b.doc["extensionsUsed"] = {"KHR_accessor_float64"};
        b.doc["extensionsRequired"] = {"KHR_accessor_float64"};
        const auto run = ReadGltf(Write(b, "required.gltf"));
        EXPECT_NE(run->error.find("One or more extensions are required by the glTF but not "
                                  "enabled in the Parser. KHR_accessor_float64"),
                  std::string::npos)
            << run->error;
        EXPECT_TRUE(run->lookup->getRootObjects().empty());
    }
}

TEST(GltfImportTest, ImagesAreNamedByTheirBytesAndResolvedInTheModelFolder) {
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,   0, 0, 13,
                                        'I',  'H', 'D', 'R', 0,    0,    0,    1,    0,   0, 0, 1,
                                        8,    6,   0,   0,   0,    0x1f, 0x15, 0xc4, 0x89};
    GltfBuilder b;
    const int view = b.addView(png, sizeof(png));
    // The embedded image carries a generic MIME type, yet it is stored under a .png name.
    b.doc["images"].push_back({{"bufferView", view}, {"mimeType", "application/octet-stream"}});
    // The %20 must be decoded to the space in "tex file.png". The third URI points one folder up,
    // where outside.png really exists.
    b.doc["images"].push_back({{"uri", "tex%20file.png"}});
    b.doc["images"].push_back({{"uri", "../outside.png"}});
    const auto dir = MakeTempDir("images");
    WriteFile(dir / "robot.glb", b.glb());
    WriteFile(dir / "tex file.png", std::string(reinterpret_cast<const char*>(png), sizeof(png)));
    WriteFile(dir.parent_path() / "outside.png",
              std::string(reinterpret_cast<const char*>(png), sizeof(png)));
    const auto cwd = std::filesystem::current_path();
    // The working folder is set to the parent, where "tex file.png" does not exist, so finding it
    // shows that URIs are resolved from the model's folder. outside.png is present but reported
    // missing, so a path leaving that folder is not followed.
    std::filesystem::current_path(dir.parent_path());
    const auto first = ReadGltf(dir / "robot.glb");
    // Reading the same file twice must store the identical bytes only once, without a "-2" name.
    const auto second = ReadGltf(dir / "robot.glb");
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(first->ok) << first->error;
    ASSERT_TRUE(second->ok) << second->error;
    ImageFactory& store = ImageFactory::DefaultFactory();
    EXPECT_TRUE(store.hasImage("robot_image_0.png"));
    EXPECT_FALSE(store.hasImage("robot_image_0-2.png")) << "the same bytes are stored once";
    {
        // Another robot.glb with another image gets a suffix.
        std::vector<unsigned char> other(png, png + sizeof(png));
        // Flipping one bit makes the contents differ under the same "robot" stem, so the second
        // image gets the "-2" suffix.
        other.back() ^= 1;
        GltfBuilder c;
        c.doc["images"].push_back(
            {{"bufferView", c.addView(other.data(), other.size())}, {"mimeType", "image/png"}});
        const auto other_dir = MakeTempDir("images");
        WriteFile(other_dir / "robot.glb", c.glb());
        ASSERT_TRUE(ReadGltf(other_dir / "robot.glb")->ok);
        EXPECT_EQ(store.getCompressed("robot_image_0-2.png").data,
                  Buffer<u8>(other.begin(), other.end()));
    }
    // A file-based image is stored under its canonical absolute path.
    EXPECT_TRUE(store.hasImage(String(std::filesystem::canonical(dir / "tex file.png").string())));
    EXPECT_TRUE(first->log->contains("Missing image: ../outside.png", LogLevel::Warning));
    EXPECT_TRUE(first->log->contains("Skipping image with no extractable data", LogLevel::Warning));
}

TEST(GltfImportTest, PrimitivesWithoutUsableIndicesMakeNoTriangles) {
    // Nothing is drawn, sliced or exported of vertices that no usable primitive joins.
    struct Case {
        const char* name;
        int mode;
        std::vector<unsigned> indices;  // empty: no index accessor
    };
    // Mode numbers 7 and 9 are outside glTF's 0–6. Two indices make no strip or fan triangle, one
    // index makes no line, and indices 5–11 all lie past the 5 vertices.
    const std::vector<Case> cases = {
        {"mode 7 with indices", 7, {0, 1, 2}},
        {"mode 7 without indices", 7, {}},
        {"mode 9 without indices", 9, {}},
        {"strip of 2", 5, {0, 1}},
        {"fan of 2", 6, {1, 2}},
        {"line of one index", 1, {3}},
        {"every index past the vertices", 4, {5, 6, 7, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GltfBuilder b;
        json primitive = {{"attributes", {{"POSITION", b.addFloats(kFiveVertices, "VEC3", 3)}}},
                          {"mode", c.mode}};
        if (!c.indices.empty()) {
            primitive["indices"] = b.addIndices(c.indices);
        }
        b.setScene({b.addNode({{"name", "Bare"}, {"mesh", b.addMesh(primitive)}})});
        const auto run = ReadGltf(Write(b, "bare.gltf"));
        ASSERT_TRUE(run->ok) << run->error;
        const auto g = FirstGeometry(run->scene());
        ASSERT_TRUE(g);
        // The vertices are kept even though no primitive uses them.
        EXPECT_EQ(g->vertexCount(), 5u);
        EXPECT_EQ(g->primitiveCount(PrimitiveProperty::e_render), 0u);
        EXPECT_TRUE(WorldTriangles(run->scene()).empty());

        // Written out, the node carries no mesh at all.
        FactoryParameters parameters;
        // Writes the imported models back out with the same lookup and the default write options.
        const auto out = MakeTempDir("bare") / "bare.gltf";
        parameters.setFile(File(String(out.string())));
        parameters.lookup = run->lookup.get();
        parameters.models = run->parameters.models;
        parameters.options = GLTFFactory::DefaultFactory().defaultWriteOptions(parameters);
        ASSERT_TRUE(GLTFFactory::DefaultFactory().writeFile(parameters));
        std::ifstream in(out);
        const json written = json::parse(in);
        // A node whose geometry has no primitives is written without a mesh, so the document has
        // no "meshes" key at all.
        EXPECT_FALSE(written.contains("meshes")) << written.dump();
    }
}

TEST(GltfImportTest, OneMemoryBudgetForTheWholeFile) {
    // Accessors without a buffer view hold zeros; every primitive that uses one copies it.
    auto shared_unbacked = [](u64 count, int primitives) {
        json doc = {{"asset", {{"version", "2.0"}}}};
        doc["accessors"] =
            json::array({{{"componentType", 5126}, {"type", "VEC3"}, {"count", count}}});
        json list = json::array();
        for (int i = 0; i < primitives; ++i) {
            list.push_back({{"attributes", {{"POSITION", 0}}}});
        }
        doc["meshes"] = json::array({{{"primitives", list}}});
        doc["nodes"] = json::array({{{"mesh", 0}}});
        doc["scenes"] = json::array({{{"nodes", {0}}}});
        return doc.dump();
    };
    const auto dir = MakeTempDir("budget");
    {
        SCOPED_TRACE("2^24 zero vertices in 16 primitives: a file of 2 KB asking for 6 GiB");
        const std::string text = shared_unbacked(u64(1) << 24, 16);
        // The document stays under 2,500 bytes, so the refusal comes from the counts, not the file
        // length.
        EXPECT_LT(text.size(), 2500u);
        WriteFile(dir / "greedy.gltf", text);
        const auto run = ReadGltf(dir / "greedy.gltf");
        EXPECT_FALSE(run->ok);
        // The error must start with the parse message and mention the 1024 MiB budget.
        EXPECT_EQ(run->error.rfind("Could not parse glTF file", 0), 0u) << run->error;
        EXPECT_NE(run->error.find("1024 MiB"), std::string::npos) << run->error;
        EXPECT_TRUE(run->lookup->getRootObjects().empty());
    }
    {
        SCOPED_TRACE("a shared accessor within the budget still reads");
        // 2^16 vertices in 4 primitives stay within the budget.
        WriteFile(dir / "shared.gltf", shared_unbacked(u64(1) << 16, 4));
        const auto run = ReadGltf(dir / "shared.gltf");
        ASSERT_TRUE(run->ok) << run->error;
        ASSERT_EQ(run->scene().childCount(), 1u);
        // scene child 0 is the one node; its four children are one per primitive, each holding all
        // 65,536 vertices.
        EXPECT_EQ(run->scene().child(0).childCount(), 4u);
        EXPECT_EQ(run->scene().child(0).child(3).getGeometry()->vertexCount(), 1u << 16);
    }
}

TEST(GltfImportTest, ManySmallRecordsAreNotChargedAsLargeOnes) {
    // 500,000 nodes take about 300 MB parsed; charged as materials they seemed to pass 1 GiB.
    std::string text = R"({"asset":{"version":"2.0"},"nodes":[{})";
    text.reserve(1600000);
    for (int i = 1; i < 500000; ++i) {
        text += ",{}";
    }
    text += "]}";
    const auto dir = MakeTempDir("records");
    WriteFile(dir / "nodes.gltf", text);
    const auto run = ReadGltf(dir / "nodes.gltf");
    // Must be read successfully; an error message here shows which budget was hit.
    EXPECT_TRUE(run->ok) << run->error;
}

TEST(GltfImportTest, EscapedKeysAreChargedAsTheParserReadsThem) {
    // 2,000,000 nodes pass the record budget however their key is spelled: the parser decodes
    // the escapes.
    std::string nodes;
    // One "{}" plus 1,999,999 ",{}" gives 2,000,000 nodes, about 6 MB.
    nodes.reserve(6000000);
    nodes += "{}";
    for (int i = 1; i < 2000000; ++i) {
        nodes += ",{}";
    }
    const auto dir = MakeTempDir("escaped");
    std::string plain_error;
    for (const char* key :
         {"nodes", "no\\u0064es", "\\u006eodes", "\\u006E\\u006F\\u0064\\u0065\\u0073"}) {
        SCOPED_TRACE(key);
        WriteFile(dir / "many.gltf",
                  std::string(R"({"asset":{"version":"2.0"},")") + key + "\":[" + nodes + "]}");
        const auto run = ReadGltf(dir / "many.gltf");
        EXPECT_FALSE(run->ok);
        EXPECT_NE(run->error.find("more records than fit in 1 GiB"), std::string::npos)
            << run->error;
        // The first key is the plain one, so its error is the reference for the others.
        if (plain_error.empty()) {
            plain_error = run->error;
        }
        EXPECT_EQ(run->error, plain_error);
        EXPECT_TRUE(run->lookup->getRootObjects().empty());
    }
}

TEST(GltfImportTest, PreScanDecodesEachEscapedKeyOnce) {
    // A key spelled with escapes, and the same key plain.
    std::string escaped_key;
    for (int i = 0; i < 200; ++i) {
        escaped_key += "\\u0061";
    }
    const std::string plain_key(200, 'a');
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    // A .glb holding the text as its JSON chunk.
    auto glb = [](std::string text) {
        while (text.size() % 4) {
            text.push_back(' ');
        }
        std::string file = "glTF";
        auto u32 = [&](unsigned v) { file.append(reinterpret_cast<const char*>(&v), 4); };
        u32(2);
        u32(unsigned(20 + text.size()));
        u32(unsigned(text.size()));
        file += "JSON" + text;
        return file;
    };
    const std::string head = R"({"asset":{"version":"2.0"},)";
    // 10,000 ":[]" after one key. The count must stay 1, so decoding work does not grow with the
    // colons that follow.
    const std::string colons = repeat(":[]", 10000);
    std::string many_keys = head;
    for (int i = 0; i < 1000; ++i) {
        many_keys += "\"\\u0061" + std::to_string(i) + "\":[],";
    }
    many_keys += R"("x":1})";
    struct Case {
        const char* name;
        std::string text;  // JSON, or a .glb
        u64 decodes;
    };
    // `decodes` is the count PreScanJson reports for each input. A key whose value is a number or
    // an object gives 0, 1,000 escaped keys give 1,000, and a key cut off before its ':' gives 0.
    const std::vector<Case> cases = {
        {"a key before many ':[]'", head + "\"" + escaped_key + "\"" + colons + "}", 1},
        {"':' after a number", head + "\"" + escaped_key + "\":1" + colons + "}", 0},
        {"':' after an object", head + "\"" + escaped_key + "\":{}" + colons + "}", 0},
        {"':' after an escaped string value",
         head + "\"" + escaped_key + "\":\"" + escaped_key + "\"" + colons + "}", 1},
        {"many escaped keys, each once", many_keys, 1000},
        {"a key that does not decode", head + "\"\\uZZZZ" + escaped_key + "\"" + colons + "}", 1},
        {"a key ending the file", head + "\"" + escaped_key, 0},
        {"a key and its quote ending the file", head + "\"" + escaped_key + "\"", 0},
        {"a key and ':[' ending the file", head + "\"" + escaped_key + "\":[", 1},
        {"a .glb JSON chunk", glb(head + "\"" + escaped_key + "\"" + colons + "}"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* json = nullptr;
        u64 json_size = 0;
        // For plain JSON this yields the whole text; for the .glb case it yields the JSON chunk
        // inside it.
        ASSERT_TRUE(Gltf::FindJsonChunk(reinterpret_cast<const u8*>(c.text.data()), c.text.size(),
                                        json, json_size));
        u64 decodes = 0;
        std::string error;
        const bool ok = Gltf::PreScanJson(json, json_size, error, &decodes);
        EXPECT_EQ(decodes, c.decodes);
        // The plain spelling fares the same.
        std::string plain(json, json_size);
        // Replaces every escaped spelling, including the string value in one case, with the plain
        // one.
        for (size_t at; (at = plain.find(escaped_key)) != std::string::npos;) {
            plain.replace(at, escaped_key.size(), plain_key);
        }
        std::string plain_error;
        // The plain text must reach the same verdict and the same error message. The counter is
        // left out here.
        EXPECT_EQ(Gltf::PreScanJson(plain.data(), plain.size(), plain_error), ok);
        EXPECT_EQ(plain_error, error);
    }
    // The reader refuses such a file as the parser finds it.
    const auto dir = MakeTempDir("colons");
    // The first case is read through the full importer, which must refuse it with the parse
    // message and add nothing.
    WriteFile(dir / "colons.gltf", cases[0].text);
    const auto run = ReadGltf(dir / "colons.gltf");
    EXPECT_FALSE(run->ok);
    EXPECT_EQ(run->error.rfind("Could not parse glTF file", 0), 0u) << run->error;
    EXPECT_TRUE(run->lookup->getRootObjects().empty());
}

TEST(GltfImportTest, HostileFilesAreRefused) {
    const auto dir = MakeTempDir("hostile");
    // A 16-byte file one folder above the model folder, which two buffer URIs below point at.
    WriteFile(dir.parent_path() / "secret.bin", std::string(16, 'x'));
    // Opening a FIFO for reading waits for a writer, so reading it would hang the test.
    mkfifo((dir / "fifo.bin").c_str(), 0600);
    auto with_buffer_uri = [](const std::string& uri, size_t length) {
        json doc = {{"asset", {{"version", "2.0"}}},
                    {"buffers", json::array({{{"uri", uri}, {"byteLength", length}}})}};
        return doc.dump();
    };
    // Builds the valid one-triangle document and lets `change` alter it before the scene is set.
    // It has one view of 60 bytes (15 floats) and one accessor of 5 VEC3 elements.
    auto triangle = [](const std::function<void(GltfBuilder&, json&)>& change) {
        GltfBuilder b;
        json primitive = {{"attributes", {{"POSITION", b.addFloats(kFiveVertices, "VEC3", 3)}}}};
        change(b, primitive);
        b.setScene({b.addNode({{"mesh", b.addMesh(primitive)}})});
        return b;
    };
    std::string deep = R"({"asset":{"version":"2.0"},"nodes":[{"extras":)";
    // 50,000 nested arrays inside a node's extras.
    deep += std::string(50000, '[') + std::string(50000, ']') + "}]}";
    std::string many = R"({"asset":{"version":"2.0"},"materials":[{})";
    // "{}" plus 2,000,000 ",{}" gives 2,000,001 materials.
    for (int i = 0; i < 2000000; ++i) {
        many += ",{}";
    }
    many += "]}";
    // A valid .glb that the two truncation cases cut down.
    const std::string glb = triangle([](GltfBuilder&, json&) {}).glb();
    json chain = {{"asset", {{"version", "2.0"}}}, {"scenes", {{{"nodes", {0}}}}}};
    // Nodes 0–4999 each have the next node as their only child, ending in empty node 5000, so
    // scene root 0 starts a chain 5,001 nodes deep.
    for (int i = 0; i < 5000; ++i) {
        chain["nodes"].push_back({{"children", {i + 1}}});
    }
    chain["nodes"].push_back(json::object());

    struct Case {
        const char* name;
        std::string bytes;
        const char* file = "model.gltf";
        // Every case expects the parse message except the empty file, which expects the open
        // message.
        const char* message = "Could not parse glTF file";
    };
    // Offset 60 in a 60-byte view leaves no room for 5 elements. A 600-byte view exceeds the
    // 60-byte buffer. Stride 4 is below the 12-byte VEC3 element. Index accessor 7 does not exist
    // beside accessor 0. Sparse index 9 is past the 5 vertices.
    std::vector<Case> cases = {
        {"empty file", "", "model.gltf", "Could not open glTF file"},
        {"not JSON", "this is not json"},
        {"truncated glb", glb.substr(0, 30), "model.glb"},
        {"glb cut inside its BIN chunk", glb.substr(0, glb.size() - 8), "model.glb"},
        {"version 1.0", R"({"asset":{"version":"1.0"}})"},
        {"accessor count 4294967295", triangle([](GltfBuilder& b, json&) {
                                          // 4294967295 is the largest unsigned 32-bit value.
                                          b.doc["accessors"][0]["count"] = 4294967295u;
                                      }).gltf()},
        {"accessor offset past its view",
         triangle([](GltfBuilder& b, json&) { b.doc["accessors"][0]["byteOffset"] = 60; }).gltf()},
        {"view past its buffer", triangle([](GltfBuilder& b, json&) {
                                     b.doc["bufferViews"][0]["byteLength"] = 600;
                                 }).gltf()},
        {"stride below the element size",
         triangle([](GltfBuilder& b, json&) { b.doc["bufferViews"][0]["byteStride"] = 4; }).gltf()},
        {"double components", triangle([](GltfBuilder& b, json&) {
                                  // A component type code this test names "double components".
                                  b.doc["accessors"][0]["componentType"] = 5130;
                              }).gltf()},
        {"index accessor that does not exist",
         triangle([](GltfBuilder&, json& p) { p["indices"] = 7; }).gltf()},
        {"sparse index out of range", triangle([](GltfBuilder& b, json&) {
                                          const unsigned short index[] = {9, 0};
                                          const float value[] = {1, 2, 3};
                                          // The 4-byte view holds the two unsigned shorts, and the
                                          // 12-byte view one VEC3 value.
                                          const int iv = b.addView(index, 4);
                                          const int vv = b.addView(value, 12);
                                          b.doc["accessors"][0]["sparse"] = {
                                              {"count", 1},
                                              {"indices",
                                               {{"bufferView", iv}, {"componentType", 5123}}},
                                              {"values", {{"bufferView", vv}}}};
                                      }).gltf()},
        {"a matrix of 3 numbers",
         [] {
             GltfBuilder b;
             const int position = b.addFloats(kFiveVertices, "VEC3", 3);
             b.setScene({b.addNode({{"mesh", b.addMesh({{"attributes", {{"POSITION", position}}}})},
                                    {"matrix", {1, 0, 0}}})});
             return b.gltf();
         }()},
        {"non-base64 data URI", with_buffer_uri("data:application/octet-stream,%00%01", 2)},
        {"buffer above the folder", with_buffer_uri("../secret.bin", 16)},
        {"absolute buffer path", with_buffer_uri((dir.parent_path() / "secret.bin").string(), 16)},
        {"FIFO buffer", with_buffer_uri("fifo.bin", 16)},
        {"missing .bin", with_buffer_uri("missing.bin", 16)},
        {"nesting of 50000", deep},
        {"2,000,000 materials", many},
        {"a chain of 5000 nodes", chain.dump()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse one file name per extension, so each write replaces the previous case's
        // file.
        WriteFile(dir / c.file, c.bytes);
        const auto run = ReadGltf(dir / c.file);
        EXPECT_FALSE(run->ok);
        // The error must start with the expected text and also be logged at Error level. The empty
        // lookup shows nothing partial was kept.
        EXPECT_EQ(run->error.rfind(c.message, 0), 0u) << run->error;
        EXPECT_TRUE(run->log->contains(c.message, LogLevel::Error));
        EXPECT_TRUE(run->lookup->getRootObjects().empty());
    }
}
