#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Beadline/PrintProfileCatalog.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

// Points KAVRO_RESOURCES at a fresh folder holding a copy of the shipped printer library while
// it lives, so that a test may change the library's files; the catalog forgets what it read
// before and after.
class OwnLibraryFolder {
public:
    OwnLibraryFolder() {
        namespace fs = std::filesystem;
        if (const char* shared = std::getenv("KAVRO_RESOURCES")) {
            m_shared = shared;
        }
        const fs::path resources = MakeTempDir("library") / "resources";
        m_library = resources / "orca_profiles";
        fs::create_directories(resources);
        fs::copy(fs::path(KAVRO_TEST_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles",
                 m_library, fs::copy_options::recursive);
        setenv("KAVRO_RESOURCES", resources.c_str(), 1);
        PrintProfileCatalog::ResetState();
    }
    ~OwnLibraryFolder() {
        setenv("KAVRO_RESOURCES", m_shared.c_str(), 1);
        PrintProfileCatalog::ResetState();
    }
    OwnLibraryFolder(const OwnLibraryFolder&) = delete;
    OwnLibraryFolder& operator=(const OwnLibraryFolder&) = delete;

    // The library's folder ("orca_profiles").
    const std::filesystem::path& library() const { return m_library; }

private:
    std::string m_shared;
    std::filesystem::path m_library;
};

}  // namespace Kavro::Test
