#pragma once

#include <filesystem>

#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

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
