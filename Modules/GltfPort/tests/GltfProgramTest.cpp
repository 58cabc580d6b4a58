#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The program with the application module and this one, run headless.
int RunProgram(const std::vector<std::string>& arguments, const fs::path& dir) {
    static const fs::path modules = [] {
        const fs::path folder = Kavro::Test::MakeTempDir("modules");
        for (const char* name : {"KavroOrlix.so", "GltfPort.so"}) {
            fs::create_symlink(fs::path(KAVRO_TEST_BINARY_DIR) / "modules" / name, folder / name);
        }
        return folder;
    }();
    std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                          KAVRO_TEST_BINARY_DIR + "/bin/kavro-orlix'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    command += " --modules '" + modules.string() + "' > run.log 2>&1";
    return std::system(command.c_str());
}

using Triangle = std::array<float, 9>;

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

void WriteCube(const fs::path& path, float size) {
    const float v[8][3] = {{0, 0, 0},    {size, 0, 0},    {size, size, 0},    {0, size, 0},
                           {0, 0, size}, {size, 0, size}, {size, size, size}, {0, size, size}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const unsigned count = 12;
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : faces) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (int corner : face) {
            out.write(reinterpret_cast<const char*>(v[corner]), 12);
        }
        out.write("\0\0", 2);
    }
}

}  // namespace

TEST(GltfProgramTest, ConvertsBetweenStlAndGltf) {
    const fs::path dir = Kavro::Test::MakeTempDir("program");
    // A glTF sample to STL: the 1 m box in millimetres.
    ASSERT_EQ(
        RunProgram({std::string(KAVRO_GLTF_SAMPLES) + "/Box.gltf", "--export", "box.stl"}, dir), 0);
    const auto box = ReadStl(dir / "box.stl");
    ASSERT_EQ(box.size(), 12u);
    for (const Triangle& t : box) {
        for (float v : t) {
            EXPECT_LE(std::abs(v), 500.0f + 1e-3f);
        }
    }
    // STL to .glb and back keeps every triangle.
    WriteCube(dir / "cube.stl", 20);
    ASSERT_EQ(RunProgram({"cube.stl", "--export", "cube.glb"}, dir), 0);
    ASSERT_EQ(RunProgram({"cube.glb", "--export", "back.stl"}, dir), 0);
    const auto original = ReadStl(dir / "cube.stl");
    const auto back = ReadStl(dir / "back.stl");
    ASSERT_EQ(back.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(back[i][k], original[i][k], 1e-4f) << i << " " << k;
        }
    }
    // .gltf writes the JSON and "<stem>.bin" only.
    const fs::path out = Kavro::Test::MakeTempDir("gltf-out");
    ASSERT_EQ(RunProgram({(dir / "cube.stl").string(), "--export", "x.gltf"}, out), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"run.log", "x.bin", "x.gltf"}));
}
