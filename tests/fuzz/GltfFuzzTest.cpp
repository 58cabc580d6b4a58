/*
 * Fuzzes the glTF reader. A corpus of sample .gltf texts, plus one .glb written by the factory, is
 * mutated with JSON fragments and risky numbers, written to disk and read back with default
 * settings. A read may fail, but then it must leave no root objects in the lookup. A read that
 * succeeds must give exactly one model whose rendered triangles index only existing vertices.
 * Corpus has to run before the loop, because it writes made.glb into the same temp directory that
 * later holds the per-run files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FuzzSupport.h"
#include "GltfPort/GLTFFactory.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/TriangleExtractor.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// Returns the file's bytes unchanged, since binary mode keeps line endings as they are; a file
// that cannot be opened yields an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The samples as they are, and one of them written by the factory as .glb.
std::vector<std::string> Corpus(const std::filesystem::path& dir) {
    std::vector<std::string> corpus;
    // Files with other extensions in the samples folder are skipped, and dir serves only as the
    // place for the written .glb.
    for (const auto& entry : std::filesystem::directory_iterator(KAVRO_GLTF_SAMPLES)) {
        if (entry.path().extension() == ".gltf") {
            corpus.push_back(ReadAll(entry.path()));
        }
    }
    DesignObjectLookup lookup;
    FactoryParameters parameters;
    parameters.setFile(File(String(std::string(KAVRO_GLTF_SAMPLES) + "/BoxTextured.gltf")));
    parameters.lookup = &lookup;
    // The write below reuses these parameters and this lookup after the read, so the read of
    // BoxTextured.gltf has to come first.
    GLTFFactory& factory = GLTFFactory::DefaultFactory();
    parameters.options = factory.defaultReadOptions(parameters);
    EXPECT_TRUE(factory.readFile(parameters));
    parameters.setFile(File(String((dir / "made.glb").string())));
    parameters.options = factory.defaultWriteOptions(parameters);
    EXPECT_TRUE(factory.writeFile(parameters));
    corpus.push_back(ReadAll(dir / "made.glb"));
    return corpus;
}

TEST(GltfFuzzTest, MutatedFilesReadOrFailCleanly) {
    const auto dir = Kavro::Test::MakeTempDir("gltf-fuzz");
    const std::vector<std::string> corpus = Corpus(dir);
    // Nine is the floor the test accepts: the .gltf samples found plus the one written .glb, so
    // the folder must hold at least eight samples.
    ASSERT_GE(corpus.size(), 9u);
    // Fragments that Mutate splices in: glTF keys that index other arrays, out-of-range and
    // negative integers, deep nesting, a relative uri that climbs out of the folder, an embedded
    // data prefix and a few odd values.
    const std::vector<std::string> tokens = {"\"bufferView\":",
                                             "\"byteOffset\":",
                                             "\"byteLength\":",
                                             "\"count\":",
                                             "\"byteStride\":",
                                             "\"indices\":",
                                             "\"sparse\":",
                                             "\"matrix\":[1,0,0]",
                                             "\"children\":[0]",
                                             "\"mesh\":",
                                             "\"source\":",
                                             "\"material\":",
                                             "4294967295",
                                             "-1",
                                             "2147483648",
                                             "\"uri\":\"../x.bin\"",
                                             "[[[[[[[[",
                                             "{}",
                                             "\"data:",
                                             "5130",
                                             "\"mode\":6",
                                             "\"camera\":0",
                                             "\"KHR_texture_transform\"",
                                             "null"};
    const File file(String((dir / "fuzz.gltf").string()));
    const File binary(String((dir / "fuzz.glb").string()));
    Repeat("GltfFuzzTest", 400, [&](Rng& rng, u64 run) {
        const std::string& seed = corpus[Below(rng, corpus.size())];
        const std::string input = Mutate(rng, seed, tokens, corpus);
        // Binary glTF starts with the bytes glTF, so a seed with that start is written as fuzz.glb
        // and any other seed as fuzz.gltf; the choice follows the seed, not the mutated input.
        const File& target = seed.rfind("glTF", 0) == 0 ? binary : file;
        ASSERT_TRUE(target.writeData(StringView(input.data(), u32(input.size()))));
        DesignObjectLookup lookup;
        Buffer<UUID> models;
        const bool ok =
            GLTFFactory::DefaultFactory().readFileWithDefaultSettings(target, lookup, models, {});
        // A failed read is acceptable, but it must leave nothing behind in the lookup.
        if (!ok) {
            EXPECT_TRUE(lookup.getRootObjects().empty()) << Show(input);
            return;
        }
        // A successful read is expected to register exactly one model.
        ASSERT_EQ(models.size(), 1u) << Show(input);
        for (const Model& model : lookup.getModelsByID(models)) {
            ModelIterator::parseAll(model, [&](const Model&, const DynamicPointer<Geometry>& g) {
                // Every rendered triangle must name vertices below vertexCount, whatever counts,
                // offsets or index buffers the mutated file claims.
                TriangleExtractor::ForEachTriangle(*g, PrimitiveProperty::e_render,
                                                   [&](u32 a, u32 b, u32 c) {
                                                       EXPECT_LT(a, g->vertexCount());
                                                       EXPECT_LT(b, g->vertexCount());
                                                       EXPECT_LT(c, g->vertexCount());
                                                   });
                return true;
            });
        }
    });
}

}  // namespace
}  // namespace Kavro
