// Linked into every benchmark program: settings and temporary files live in a private folder
// made before main and removed after it, so no benchmark reads or changes the user's settings.
// The installed resources stay in use.
#include "TestSupport/TestEnvironment.h"

namespace {

struct PrivateEnvironment {
    PrivateEnvironment() {
        Kavro::Test::SetUpEnvironment("kavro-bench", Kavro::Test::Resources::e_installed);
    }
    ~PrivateEnvironment() { Kavro::Test::TearDownEnvironment(); }
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;
};

const PrivateEnvironment environment;

}  // namespace
