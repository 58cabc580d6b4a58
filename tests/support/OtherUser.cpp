#include "TestSupport/OtherUser.h"

#include <unistd.h>

#include <cstdlib>

#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

std::filesystem::path MakeSharedTempDir(const char* prefix) {
    namespace fs = std::filesystem;
    const fs::path dir = MakeTempDir(prefix);
    std::error_code ec;
    // The folders above only need to be passable.
    fs::permissions(TempRoot(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add, ec);
    fs::permissions(dir, fs::perms::all, fs::perm_options::replace, ec);
    return dir;
}

AsOtherUser::AsOtherUser() {
    if (::geteuid() != 0) {
        return;
    }
    if (::setresgid(kGroup, kGroup, 0) != 0 || ::setresuid(kUser, kUser, 0) != 0) {
        std::abort();
    }
    m_switched = true;
}

AsOtherUser::~AsOtherUser() {
    if (m_switched && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)) {
        std::abort();
    }
}

}  // namespace Kavro::Test
