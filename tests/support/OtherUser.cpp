/*
 * Lets tests check what a second, unprivileged user can reach. MakeSharedTempDir and
 * OpenToOtherUser widen permissions on temporary folders and the folders above them. AsOtherUser
 * switches the real and effective ids to kUser and kGroup while the saved ids stay 0, so its
 * destructor can switch back; when the process is not root it does nothing. OtherUserCannotRead
 * tests each path with access() under that switch.
 */
#include "TestSupport/OtherUser.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

namespace fs = std::filesystem;

std::filesystem::path MakeSharedTempDir(const char* prefix) {
    const fs::path dir = MakeTempDir(prefix);
    std::error_code ec;
    // The folders above only need to be passable.
    fs::permissions(TempRoot(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add, ec);
    // fs::perms::all is 0777, so anyone may list, enter and write the new folder; failures are
    // ignored through ec.
    fs::permissions(dir, fs::perms::all, fs::perm_options::replace, ec);
    return dir;
}

void OpenToOtherUser(const std::filesystem::path& folder) {
    const fs::path root = TempRoot();
    std::error_code ec;
    // Each folder from `folder` upward gains only the search bits. The walk stops at TempRoot() or
    // at the filesystem root, whose parent is itself.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        fs::permissions(at, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add,
                        ec);
        if (at == root || at == at.parent_path()) {
            break;
        }
    }
    fs::permissions(folder, fs::perms::others_read | fs::perms::group_read, fs::perm_options::add,
                    ec);
}

AsOtherUser::AsOtherUser() {
    if (::geteuid() != 0) {
        return;
    }
    // The group is changed first, because once the uid is no longer 0 the process could not change
    // its gid. Leaving the saved ids at 0 is what lets the destructor regain root.
    if (::setresgid(kGroup, kGroup, 0) != 0 || ::setresuid(kUser, kUser, 0) != 0) {
        std::abort();
    }
    m_switched = true;
}

AsOtherUser::~AsOtherUser() {
    // The uid is restored first, since setting the gid back needs root privilege.
    if (m_switched && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)) {
        std::abort();
    }
}

std::string OtherUserCannotRead(const std::vector<std::filesystem::path>& paths) {
    std::string why;
    const AsOtherUser other;
    for (const fs::path& path : paths) {
        std::error_code ec;
        // A folder needs the search bit as well as read to be listed and entered, so folders are
        // tested for both.
        const int mode = fs::is_directory(path, ec) ? R_OK | X_OK : R_OK;
        // access() asks with the real ids, which AsOtherUser changed too.
        if (::access(path.c_str(), mode) != 0) {
            const int error = errno;
            why += (why.empty() ? "" : "; ") + std::string("cannot reach ") + path.string() + ": " +
                   std::strerror(error);
        }
    }
    return why;
}

}  // namespace Kavro::Test
