/*
 * Keeps one temporary root per test process. SetUpEnvironment creates it and points the settings,
 * TMPDIR and optionally resources variables into it. TempRoot and MakeTempDir hand out paths under
 * it, and TearDownEnvironment deletes it. SetUpEnvironment must run first, because Root() stays
 * empty until then.
 */
#include "TestSupport/TestEnvironment.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

namespace Kavro::Test {

namespace {
std::filesystem::path& Root() {
    static std::filesystem::path root;
    return root;
}
}  // namespace

std::filesystem::path TempRoot() {
    return Root();
}

void SetUpEnvironment(const char* prefix, Resources resources) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; e.g. with no TMPDIR and the default prefix this gives
    // "/tmp/kavro-test-XXXXXX".
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so pattern then names the
    // created folder.
    if (!mkdtemp(pattern.data())) {
        std::abort();
    }
    Root() = pattern;
    const auto settings = Root() / "settings";
    const auto private_resources = Root() / "resources";
    const auto tmp = Root() / "tmp";
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(tmp);
    setenv("KAVRO_USER_SETTINGS", settings.c_str(), 1);
    // TMPDIR is replaced only after the read above, so later temporary files land under Root() and
    // are removed with it.
    setenv("TMPDIR", tmp.c_str(), 1);
    if (resources == Resources::e_private) {
        std::filesystem::create_directories(private_resources);
        setenv("KAVRO_RESOURCES", private_resources.c_str(), 1);
    }
    unsetenv("KAVRO_RESOURCE_SERVER");
}

void TearDownEnvironment() {
    // Errors land in ec and are ignored, so teardown never throws.
    std::error_code ec;
    // This is skipped when setup never ran, so an empty path is never passed to remove_all.
    if (!Root().empty()) {
        std::filesystem::remove_all(Root(), ec);
    }
}

std::filesystem::path MakeTempDir(const char* prefix) {
    // The counter keeps names distinct across threads of one process, e.g. "case-0", then
    // "case-1".
    static std::atomic<unsigned> counter{0};
    auto dir = Root() / (std::string(prefix) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> FileNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator order is unspecified, so the names are sorted to make results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Kavro::Test
