#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

// A binary STL of an axis-aligned cube (12 outward triangles) from `low` to low + size, mm.
inline void WriteCubeStl(const std::filesystem::path& path, float size, float low = 0) {
    const float a = low, b = low + size;
    const float v[8][3] = {{a, a, a}, {b, a, a}, {b, b, a}, {a, b, a},
                           {a, a, b}, {b, a, b}, {b, b, b}, {a, b, b}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    const uint32_t count = 12;
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : faces) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (int corner : face) {
            out.write(reinterpret_cast<const char*>(v[corner]), 12);
        }
        const char attribute[2] = {};
        out.write(attribute, 2);
    }
}

// A folder of links to module files: `names` from the build's modules folder or the test
// modules folder (FakeSlicer.so).
inline std::filesystem::path ModulesFolder(std::initializer_list<const char*> names) {
    namespace fs = std::filesystem;
    const fs::path dir = MakeTempDir("modules");
    for (const char* name : names) {
        fs::path source = fs::path(KAVRO_MODULES_BUILD_DIR) / name;
        if (!fs::exists(source)) {
            source = fs::path(KAVRO_FAKE_SLICER_DIR) / name;
        }
        fs::create_symlink(source, dir / name);
    }
    return dir;
}

}  // namespace Kavro::Test
