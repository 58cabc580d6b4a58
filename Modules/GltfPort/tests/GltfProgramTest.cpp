/*
 * Runs the kavro-orlix program as a separate process on real files and checks what it writes. It
 * converts between STL, .gltf and .glb and exports through a symlink. It reads STL output with a
 * small binary reader and glTF output with Assimp or nlohmann::json. The last test runs the
 * program under Xvfb, takes a screenshot and compares pixel colours inside the viewport rectangle
 * the program prints. Every run loads modules from one folder, built once per process, that links
 * the application module and GltfPort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <assimp/scene.h>
#include <QColor>
#include <QImage>
#include <assimp/Importer.hpp>

#include "GltfFixtures.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A folder with the application module and this one.
const fs::path& ModulesFolder() {
    // The static local builds the folder on the first call only, so create_symlink never meets an
    // existing link; later calls return the same path.
    static const fs::path modules = [] {
        const fs::path folder = Kavro::Test::MakeTempDir("modules");
        for (const char* name : {"KavroOrlix.so", "GltfPort.so"}) {
            fs::create_symlink(fs::path(KAVRO_TEST_BINARY_DIR) / "modules" / name, folder / name);
        }
        return folder;
    }();
    return modules;
}

const char* const kProgram = KAVRO_TEST_BINARY_DIR "/bin/kavro-orlix";

// The program with those modules, run headless in `dir`.
int RunProgram(const std::vector<std::string>& arguments, const fs::path& dir) {
    // The cd makes relative arguments and outputs resolve inside dir; unsetting DISPLAY and
    // WAYLAND_DISPLAY makes the program run without a display.
    std::string command =
        "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + kProgram + "'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    // Output and errors go to run.log inside dir, which is why that file shows up in the folder
    // listings below; the return value is std::system's status and the tests only accept 0.
    command += " --modules '" + ModulesFolder().string() + "' > run.log 2>&1";
    return std::system(command.c_str());
}

using Triangle = std::array<float, 9>;

// Binary STL layout: an 80-byte header, a 4-byte triangle count at offset 80, then one 50-byte
// record per triangle. Each record holds a 12-byte normal, 36 bytes of nine floats and a 2-byte
// attribute. The normal is skipped and the nine vertex floats are kept. For 12 triangles it reads
// 84 + 600 bytes.
std::vector<Triangle> ReadStl(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[84];
    in.read(header, 84);
    unsigned count = 0;
    std::memcpy(&count, header + 80, 4);
    std::vector<Triangle> out(count);
    for (Triangle& t : out) {
        char record[50];
        in.read(record, 50);
        std::memcpy(t.data(), record + 12, 36);
    }
    return out;
}

}  // namespace

TEST(GltfProgramTest, ConvertsBetweenStlAndGltf) {
    const fs::path dir = Kavro::Test::MakeTempDir("program");
    // A glTF sample to STL: the 1 m box in millimetres.
    ASSERT_EQ(
        RunProgram({std::string(KAVRO_GLTF_SAMPLES) + "/Box.gltf", "--export", "box.stl"}, dir), 0);
    const auto box = ReadStl(dir / "box.stl");
    // The sample box has six faces of two triangles each; a 1000 mm box centred on the origin
    // keeps every coordinate within ±500.
    ASSERT_EQ(box.size(), 12u);
    for (const Triangle& t : box) {
        for (float v : t) {
            EXPECT_LE(std::abs(v), 500.0f + 1e-3f);
        }
    }
    // STL to .glb and back keeps every triangle.
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20);
    ASSERT_EQ(RunProgram({"cube.stl", "--export", "cube.glb"}, dir), 0);
    ASSERT_EQ(RunProgram({"cube.glb", "--export", "back.stl"}, dir), 0);
    const auto original = ReadStl(dir / "cube.stl");
    const auto back = ReadStl(dir / "back.stl");
    ASSERT_EQ(back.size(), original.size());
    // Comparing triangle by triangle at the same index means the round trip must keep triangle
    // order and vertex order, not just the triangle count.
    for (size_t i = 0; i < original.size(); ++i) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(back[i][k], original[i][k], 1e-4f) << i << " " << k;
        }
    }
    // An ASCII STL whose solid has a legacy 8-bit name ("Würfel" in Latin-1) exports.
    {
        // Binary mode writes the escaped byte unchanged, so the name reaches the program as one
        // Latin-1 byte.
        std::ofstream stl(dir / "latin.stl", std::ios::binary);
        stl << "solid W\xfcrfel\n";
        for (const Triangle& t : original) {
            stl << "facet normal 0 0 0\nouter loop\n";
            for (int v = 0; v < 3; ++v) {
                // The stream's default precision rounds the coordinates, which is harmless because
                // only the triangle count is compared after this export.
                stl << "vertex " << t[v * 3] << " " << t[v * 3 + 1] << " " << t[v * 3 + 2] << "\n";
            }
            stl << "endloop\nendfacet\n";
        }
        stl << "endsolid W\xfcrfel\n";
    }
    ASSERT_EQ(RunProgram({"latin.stl", "--export", "latin.glb"}, dir), 0);
    {
        // Its node and mesh carry the name in UTF-8, as another reader sees them.
        Assimp::Importer importer;
        // A flags value of 0 asks Assimp for no post-processing, so the mesh count and names are
        // the file's own.
        const aiScene* read = importer.ReadFile((dir / "latin.glb").string(), 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        ASSERT_EQ(read->mNumMeshes, 1u);
        EXPECT_STREQ(read->mMeshes[0]->mName.C_Str(), "W\xc3\xbcrfel");
        EXPECT_NE(read->mRootNode->FindNode("W\xc3\xbcrfel"), nullptr);
    }
    ASSERT_EQ(RunProgram({"latin.glb", "--export", "latin-back.stl"}, dir), 0);
    EXPECT_EQ(ReadStl(dir / "latin-back.stl").size(), original.size());
    // .gltf writes the JSON and "<stem>.bin" only.
    const fs::path out = Kavro::Test::MakeTempDir("gltf-out");
    ASSERT_EQ(RunProgram({(dir / "cube.stl").string(), "--export", "x.gltf"}, out), 0);
    EXPECT_EQ(Kavro::Test::FileNames(out),
              (std::vector<std::string>{"run.log", "x.bin", "x.gltf"}));
    // A .bin of the user's under that name stays: the buffer takes the next free name.
    Kavro::Test::WriteFile(out / "y.bin", "user data");
    // y.bin already exists with the user's bytes, so the buffer is written as y_1.bin and the
    // JSON's buffer uri must point there.
    ASSERT_EQ(RunProgram({(dir / "cube.stl").string(), "--export", "y.gltf"}, out), 0);
    {
        std::ifstream kept(out / "y.bin", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "user data");
        EXPECT_EQ(nlohmann::json::parse(std::ifstream(out / "y.gltf"))["buffers"][0]["uri"],
                  "y_1.bin");
        Assimp::Importer importer;
        // Loading the glTF with Assimp confirms the renamed buffer actually resolves, with every
        // original triangle present.
        const aiScene* read = importer.ReadFile((out / "y.gltf").string(), 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        ASSERT_EQ(read->mNumMeshes, 1u);
        EXPECT_EQ(read->mMeshes[0]->mNumFaces, original.size());
    }
}

// A .gltf exported through a link to a .gltf in another folder loads back, through its target
// and through the link; the user's b.bin beside the target keeps its bytes and nothing is
// written beside the link.
TEST(GltfProgramTest, ExportsThroughALinkBesideItsTarget) {
    const fs::path dir = Kavro::Test::MakeTempDir("linked");
    fs::create_directory(dir / "links");
    fs::create_directory(dir / "other");
    Kavro::Test::WriteFile(dir / "other" / "b.bin", "mine\n");
    Kavro::Test::WriteFile(dir / "other" / "real.gltf", R"({"asset":{"version":"2.0"}})");
    // The relative link target resolves from the links folder, so b.gltf points at
    // other/real.gltf.
    fs::create_symlink("../other/real.gltf", dir / "links" / "b.gltf");
    Kavro::Test::WriteCubeStl(dir / "cube.stl", 20);
    const auto cube = ReadStl(dir / "cube.stl");
    // The second save finds real.bin from the first one already there, yet the listing still
    // expects real.bin and no renamed copy.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        ASSERT_EQ(RunProgram({"cube.stl", "--export", "links/b.gltf"}, dir), 0);
        EXPECT_EQ(Kavro::Test::FileNames(dir / "links"), std::vector<std::string>{"b.gltf"});
        EXPECT_TRUE(fs::is_symlink(dir / "links" / "b.gltf"));
        // The buffer is named after the target's stem, real.bin, not the link's name b, so the
        // user's b.bin is not touched.
        EXPECT_EQ(Kavro::Test::FileNames(dir / "other"),
                  (std::vector<std::string>{"b.bin", "real.bin", "real.gltf"}));
        std::ifstream kept(dir / "other" / "b.bin", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine\n");
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile((dir / "other" / "real.gltf").string(), 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        ASSERT_EQ(read->mNumMeshes, 1u);
        EXPECT_EQ(read->mMeshes[0]->mNumFaces, cube.size());
        for (const char* saved : {"other/real.gltf", "links/b.gltf"}) {
            SCOPED_TRACE(saved);
            // Loading through both paths shows that the buffer uri works relative to the target's
            // folder, whichever path was opened.
            ASSERT_EQ(RunProgram({saved, "--export", "back.stl"}, dir), 0);
            EXPECT_EQ(ReadStl(dir / "back.stl").size(), cube.size());
        }
    }
}

TEST(GltfProgramTest, ViewportShowsMaterialColoursAndImageSlots) {
    // A blue cube whose base colour slot shows an image: the viewport draws no images, so it
    // shows the slot's own colour.
    const fs::path textured = Kavro::Test::MakeTempDir("textured") / "textured.glb";
    {
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
        Kavro::Test::GltfBuilder b;
        // Four corners of a square in the z = 0 plane, split into two triangles by the six
        // indices.
        const std::vector<float> corners = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const int position = b.addFloats(corners, "VEC3", 3);
        const int indices = b.addIndices({0, 1, 2, 0, 2, 3});
        b.doc["images"].push_back(
            {{"bufferView", b.addView(png, sizeof(png))}, {"mimeType", "image/png"}});
        b.doc["textures"].push_back({{"source", 0}});
        // The base colour factor is mostly blue; before shading it is about 26, 51 and 230 on a
        // 0-255 scale, so blue must dominate at the centre.
        b.doc["materials"].push_back(
            {{"pbrMetallicRoughness",
              {{"baseColorFactor", {0.1, 0.2, 0.9, 1}}, {"baseColorTexture", {{"index", 0}}}}},
             {"doubleSided", true}});
        b.setScene({b.addNode({{"mesh", b.addMesh({{"attributes", {{"POSITION", position}}},
                                                   {"indices", indices},
                                                   {"material", 0}})}})});
        Kavro::Test::WriteFile(textured, b.glb());
    }
    struct Case {
        std::string file;
        bool red;  // Box is red; the textured square blue
    };
    for (const Case& c : {Case{std::string(KAVRO_GLTF_SAMPLES) + "/Box.gltf", true},
                          Case{textured.string(), false}}) {
        SCOPED_TRACE(c.file);
        const fs::path dir = Kavro::Test::MakeTempDir("shot");
        const QString shot = Kavro::Test::Path(dir / "shot.png");
        std::string skip;
        const std::optional<Kavro::Test::ProgramRun> run = Kavro::Test::RunUnderXvfb(
            kProgram,
            {QString::fromStdString(c.file), "--screenshot", shot, "--print-layout", "--modules",
             Kavro::Test::Path(ModulesFolder())},
            skip);
        // With no Xvfb run available, the helper returns nothing and fills skip with the reason,
        // and the whole test is skipped.
        if (!run) {
            GTEST_SKIP() << skip;
        }
        const std::string out = (run->out + run->err).toStdString();
        ASSERT_EQ(run->exit_code, 0) << out;
        const QRect viewport = Kavro::Test::PrintedViewport(run->out);
        ASSERT_FALSE(viewport.isEmpty()) << out;
        const int x = viewport.x(), y = viewport.y(), w = viewport.width(), h = viewport.height();
        const QImage image(shot);
        ASSERT_FALSE(image.isNull());
        // The background is sampled two pixels inside the viewport's top-left corner, where the
        // model is expected not to reach.
        const QColor background = image.pixelColor(x + 2, y + 2);
        const QColor centre = image.pixelColor(x + w / 2, y + h / 2);
        // The summed channel difference between centre and background must exceed 30, showing that
        // something was drawn over the middle.
        const int distance = std::abs(centre.red() - background.red()) +
                             std::abs(centre.green() - background.green()) +
                             std::abs(centre.blue() - background.blue());
        EXPECT_GT(distance, 30) << "the model covers the viewport's middle";
        if (c.red) {
            // The dominant channel must beat each of the other two by more than 40, which tells
            // red from blue even under shading.
            EXPECT_GT(centre.red(), centre.green() + 40);
            EXPECT_GT(centre.red(), centre.blue() + 40);
        } else {
            EXPECT_GT(centre.blue(), centre.red() + 40);
            EXPECT_GT(centre.blue(), centre.green() + 40);
        }
    }
}
