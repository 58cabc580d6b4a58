#pragma once

#include <filesystem>

#include "Filegate/IOFactory.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Model.h"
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

// Reads `file` through the factory registry into `lookup` and adds a new root model to it, set
// in `root`; false when the read fails.
inline bool ReadWithRoot(const std::filesystem::path& file, DesignObjectLookup& lookup, LogPtr log,
                         Model& root) {
    Buffer<UUID> read;
    if (!IOFactory::ReadFileWithDefaultSettings(File(file.c_str()), lookup, read, log)) {
        return false;
    }
    root = Model::CreateRoot();
    WLock lock = lookup.writeLock();
    lookup.addModel(root);
    return true;
}

}  // namespace Kavro::Test
