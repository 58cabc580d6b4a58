/*
 * Checks the glTF importer against sample files in two ways: against a table of known facts per
 * sample, and against an independent read of the same file with Assimp. ReadWithAssimp gathers
 * drawn and stored triangle counts, stored vertices and world bounds from Assimp. The first test
 * walks the imported model tree with CollectModels and compares the same quantities, plus geometry
 * names, camera counts and diffuse colours. The second test opens single samples for facts the
 * table cannot hold: transforms, camera placement, winding against normals, embedded images and
 * vertex colours.
 */
#include <gtest/gtest.h>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#include <cmath>
#include <set>

#include "AssimpPeer.h"
#include "GltfFixtures.h"
#include "Scenia/ImageFactory.h"
#include "Scenia/Material.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

const std::filesystem::path kSamples = KAVRO_GLTF_SAMPLES;

// Reference counts and bounds from Assimp's read of the same file, which the importer's output
// must match.
struct AssimpFacts {
    u32 triangles = 0;  // drawn, counting every node that uses a mesh
    // Vertices as stored, so a mesh used by several nodes counts once.
    u32 unique_vertices = 0;
    // Stored faces with exactly three indices; the comparison adds 1 for such a face and 0 for any
    // other.
    u32 unique_triangles = 0;
    Bounds3d bounds;  // scene axes
};

// Post-processing flags are 0, so the counts reflect the meshes as stored, neither triangulated
// nor merged. A failed read records a test failure and returns zero counts, which then fail the
// later comparisons instead of dereferencing null.
AssimpFacts ReadWithAssimp(const std::filesystem::path& path) {
    AssimpFacts facts;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (!scene) {
        return facts;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        facts.unique_vertices += scene->mMeshes[m]->mNumVertices;
        for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f) {
            facts.unique_triangles += scene->mMeshes[m]->mFaces[f].mNumIndices == 3;
        }
    }
    // Bounds grow from every corner of every drawn triangle, so they cover each placement of a
    // shared mesh.
    ForEachAssimpTriangle(scene, [&](const std::array<Vector3d, 3>& t) {
        ++facts.triangles;
        for (const Vector3d& p : t) {
            facts.bounds.addPoint(p);
        }
    });
    return facts;
}

// Expected facts for one sample; an empty colours list means the scene must have no materials,
// since the sizes are asserted equal.
struct Sample {
    const char* file;
    u32 triangles;
    u32 geometry_models;
    u32 cameras;
    // Diffuse colours of the materials in the scene's order.
    std::vector<RGBColor> colours;
    // Names of the distinct geometries, in the order CollectModels first meets them.
    std::vector<const char*> geometry_names;
};

// Appends model and then, depth first, every descendant in child order, so a parent always
// precedes its children.
void CollectModels(const Model& model, std::vector<Model>& out) {
    out.push_back(model);
    for (u32 i = 0; i < model.childCount(); ++i) {
        CollectModels(model.child(i), out);
    }
}

}  // namespace

// For each table entry, imports the file and checks it against the table, against Assimp's counts
// and bounds, and for shared geometry. SCOPED_TRACE tags each failure with the file name; an
// ASSERT returns from the whole test, so a failed import also skips the remaining samples.
TEST(GltfSampleTest, SamplesMatchTheirFactsAndAssimp) {
    const std::vector<Sample> samples = {
        {"Box.gltf", 12, 1, 0, {{204, 0, 0, 255}}, {"Mesh"}},
        {"BoxAnimated.gltf",
         254,
         2,
         0,
         {{204, 106, 202, 255}, {76, 136, 204, 255}},
         {"outer_box", "inner_box"}},
        {"BoxTextured.gltf", 12, 1, 0, {Material::kDefaultColor}, {"Mesh"}},
        {"BoxVertexColors.gltf", 12, 1, 0, {{204, 204, 204, 255}}, {"Cube"}},
        {"Cameras.gltf", 2, 1, 2, {}, {"Mesh-0"}},
        {"SimpleMeshes.gltf", 2, 2, 0, {}, {"Mesh-0"}},
        {"SimpleSparseAccessor.gltf", 12, 1, 0, {}, {"Mesh-0"}},
        {"TriangleWithoutIndices.gltf", 1, 1, 0, {}, {"Mesh-0"}},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        const std::filesystem::path path = kSamples / sample.file;
        const auto run = ReadGltf(path);
        ASSERT_TRUE(run->ok) << run->error;
        const Model scene = run->scene();
        ASSERT_TRUE(scene.valid());
        EXPECT_EQ(scene.icon(), String("gltf_logo.png"));
        EXPECT_EQ(run->parameters.cameras.size(), sample.cameras);

        // The importer's bounds are built from its world triangles the same way ReadWithAssimp
        // builds Assimp's, so the two boxes compare axis by axis within 1e-5.
        const auto triangles = WorldTriangles(scene);
        EXPECT_EQ(triangles.size(), sample.triangles);
        Bounds3d bounds;
        for (const auto& t : triangles) {
            for (const Vector3d& p : t) {
                bounds.addPoint(p);
            }
        }
        const AssimpFacts peer = ReadWithAssimp(path);
        EXPECT_EQ(peer.triangles, sample.triangles);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_NEAR(bounds.min[k], peer.bounds.min[k], 1e-5) << k;
            EXPECT_NEAR(bounds.max[k], peer.bounds.max[k], 1e-5) << k;
        }

        std::vector<Model> models;
        CollectModels(scene, models);
        // Geometries are told apart by address: a shared geometry adds to vertices, triangles and
        // names only on first sight, while every model holding it adds to geometry_models.
        // SimpleMeshes lists two geometry models but one name, so its two nodes share one
        // geometry, counted once among unique triangles but twice among the two drawn triangles.
        std::set<const Geometry*> unique;
        u32 geometry_models = 0;
        u32 unique_vertices = 0;
        u32 unique_triangles = 0;
        std::vector<String> names;
        for (const Model& model : models) {
            const DynamicPointer<Geometry> geometry = model.getGeometry();
            if (!geometry) {
                continue;
            }
            ++geometry_models;
            if (unique.insert(geometry.get()).second) {
                unique_vertices += geometry->vertexCount();
                unique_triangles +=
                    TriangleExtractor::TriangleCount(*geometry, PrimitiveProperty::e_render);
                names.push_back(geometry->name().text());
            }
        }
        EXPECT_EQ(geometry_models, sample.geometry_models);
        EXPECT_EQ(unique_vertices, peer.unique_vertices);
        EXPECT_EQ(unique_triangles, peer.unique_triangles);
        ASSERT_EQ(names.size(), sample.geometry_names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], String(sample.geometry_names[i]));
        }
        const auto materials = scene.sceneMaterials();
        ASSERT_EQ(materials.size(), sample.colours.size());
        for (size_t i = 0; i < materials.size(); ++i) {
            EXPECT_EQ(materials[i]->color(UVType::e_diffuse), sample.colours[i]) << i;
        }
    }
}

TEST(GltfSampleTest, FactsOfSingleSamples) {
    {
        SCOPED_TRACE("Box: the file's Z-up root and the exchange cancel out");
        const auto run = ReadGltf(kSamples / "Box.gltf");
        ASSERT_TRUE(run->ok) << run->error;
        std::vector<Model> models;
        CollectModels(run->scene(), models);
        for (const Model& model : models) {
            if (model.getGeometry()) {
                // Each geometry-carrying model must end with an identity complete transform, all
                // 16 entries within 1e-12.
                const Matrix4d m = model.getCompleteTransform();
                for (u32 i = 0; i < 16; ++i) {
                    EXPECT_NEAR(m[i], Matrix4d::Identity()[i], 1e-12) << i;
                }
            }
        }
        const auto materials = run->scene().sceneMaterials();
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0]->name().text(), String("Material 0"));
    }
    {
        SCOPED_TRACE("Cameras: the mesh spans scene y 0 to 0.708; two cameras");
        const auto run = ReadGltf(kSamples / "Cameras.gltf");
        ASSERT_TRUE(run->ok) << run->error;
        Bounds3d bounds;
        for (const auto& t : WorldTriangles(run->scene())) {
            for (const Vector3d& p : t) {
                bounds.addPoint(p);
            }
        }
        EXPECT_NEAR(bounds.min[1], 0.0, 1e-4);
        EXPECT_NEAR(bounds.max[1], 0.708, 1e-3);
        ASSERT_EQ(run->parameters.cameras.size(), 2u);
        // Camera ids must equal UUIDs made from the strings camera_0 and camera_1, in that order.
        EXPECT_EQ(run->parameters.cameras[0], UUID::CreateUUID("camera_0"));
        EXPECT_EQ(run->parameters.cameras[1], UUID::CreateUUID("camera_1"));
        const auto camera = run->lookup->getCamera(UUID::CreateUUID("camera_0"));
        ASSERT_TRUE(camera);
        ASSERT_EQ(camera->animations().size(), 1u);
        // glTF (0.5, 0.5, 3) is scene (0.5, -3, 0.5); it looks along glTF -Z, scene +Y.
        const Vector3d p = camera->animations()[0].position;
        EXPECT_NEAR(p[0], 0.5, 1e-9);
        EXPECT_NEAR(p[1], -3.0, 1e-9);
        EXPECT_NEAR(p[2], 0.5, 1e-9);
        ASSERT_EQ(camera->lookatAnimations().size(), 1u);
        EXPECT_NEAR(camera->lookatAnimations()[0].direction[1], 1.0, 1e-9);
    }
    {
        SCOPED_TRACE("SimpleMeshes: winding agrees with the normals");
        const auto run = ReadGltf(kSamples / "SimpleMeshes.gltf");
        ASSERT_TRUE(run->ok) << run->error;
        std::vector<Model> models;
        CollectModels(run->scene(), models);
        u32 checked = 0;
        for (const Model& model : models) {
            const DynamicPointer<Geometry> g = model.getGeometry();
            if (!g) {
                continue;
            }
            // Positions are transformed as points and normals as vectors by the same matrix, so
            // the face and the vertex normal are compared in one space.
            const Matrix4d m = model.getGeometryCompleteTransform();
            TriangleExtractor::ForEachTriangle(
                *g, PrimitiveProperty::e_render, [&](u32 a, u32 b, u32 c) {
                    const Vector3d pa = m.transformPoint(g->position(a));
                    // (b - a) x (c - a) follows the right-hand rule over a, b, c; a positive dot
                    // product with a's vertex normal means winding and normal agree. For a =
                    // (0,0,0), b = (1,0,0), c = (0,1,0) the cross is (0,0,1), so a normal of
                    // (0,0,1) gives 1.
                    const Vector3d face = (m.transformPoint(g->position(b)) - pa)
                                              .cross(m.transformPoint(g->position(c)) - pa);
                    const auto& normals = g->normals();
                    const Vector3d n =
                        m.transformVector(Vector3d(normals(a, 0), normals(a, 1), normals(a, 2)));
                    EXPECT_GT(face.dot(n), 0);
                    ++checked;
                });
        }
        // Two triangles across both models, one from each, as they share one geometry.
        EXPECT_EQ(checked, 2u);
    }
    {
        SCOPED_TRACE("BoxTextured: the embedded PNG is stored and the slot shows it");
        const auto run = ReadGltf(kSamples / "BoxTextured.gltf");
        ASSERT_TRUE(run->ok) << run->error;
        const auto material = run->scene().sceneMaterials()[0];
        EXPECT_EQ(material->getUVMode(UVType::e_diffuse), UVMode::e_image);
        const String image = material->getUVImage(UVType::e_diffuse);
        EXPECT_TRUE(image.startsWith("BoxTextured_image_0")) << image.toStdString();
        EXPECT_TRUE(image.endsWith(".png"));
        // The image name looks up the stored compressed bytes in the default factory; there must
        // be exactly 2433 of them.
        const CompressedImage stored = ImageFactory::DefaultFactory().getCompressed(image);
        EXPECT_EQ(stored.data.size(), 2433u);
        EXPECT_EQ(material->tileTextureMode(0), TileTextureMode::e_repeat);
    }
    {
        SCOPED_TRACE("BoxVertexColors: colours, metallic and roughness");
        const auto run = ReadGltf(kSamples / "BoxVertexColors.gltf");
        ASSERT_TRUE(run->ok) << run->error;
        const auto material = run->scene().sceneMaterials()[0];
        EXPECT_EQ(material->name().text(), String("Default"));
        EXPECT_NEAR(material->metalness(), 0.1, 1e-6);
        EXPECT_NEAR(material->shininess(), 0.01 * 128, 1e-6);
        std::vector<Model> models;
        CollectModels(run->scene(), models);
        std::set<u32> colours;
        for (const Model& model : models) {
            if (const auto g = model.getGeometry()) {
                ASSERT_TRUE(g->hasProperty(VertexProperty::e_color));
                for (u32 i = 0; i < g->vertexCount(); ++i) {
                    const RGBColor c = g->color(i);
                    // Packs r, g, b and a into one u32 with red in the top byte, so the set treats
                    // two colours as equal only when all four channels match.
                    colours.insert(u32(c.r) << 24 | u32(c.g) << 16 | u32(c.b) << 8 | c.a);
                }
            }
        }
        // Seven colours in the file; two reds agree once truncated to bytes.
        EXPECT_EQ(colours.size(), 6u);
    }
}
