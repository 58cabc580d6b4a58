#pragma once

#include <cstdlib>
#include <string>

#include "Beadline/PrintProfileCatalog.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

// Points KAVRO_USER_SETTINGS at a fresh folder while it lives, so that printers and profiles
// saved by one test are not seen by the next one in the same process; the catalog forgets what
// it read from the folder before and after.
class OwnSettingsFolder {
public:
    OwnSettingsFolder() {
        if (const char* shared = std::getenv("KAVRO_USER_SETTINGS")) {
            m_shared = shared;
        }
        setenv("KAVRO_USER_SETTINGS", MakeTempDir("settings").c_str(), 1);
        PrintProfileCatalog::ResetState();
    }
    ~OwnSettingsFolder() {
        setenv("KAVRO_USER_SETTINGS", m_shared.c_str(), 1);
        PrintProfileCatalog::ResetState();
    }
    OwnSettingsFolder(const OwnSettingsFolder&) = delete;
    OwnSettingsFolder& operator=(const OwnSettingsFolder&) = delete;

private:
    std::string m_shared;
};

}  // namespace Kavro::Test
