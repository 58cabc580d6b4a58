#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Kavro::Test {

// A fresh folder under TempRoot() that every user may write in, for tests that act as
// another user.
std::filesystem::path MakeSharedTempDir(const char* prefix = "shared");

// Lets every user pass through the folders from TempRoot() down to `folder` and list `folder`
// itself, so that another user reaches the files in it that their own modes allow.
void OpenToOtherUser(const std::filesystem::path& folder);

// While alive, a process running as root acts as the unprivileged user "nobody" (real and
// effective ids; the saved id stays root, so the destructor can return), so file permissions
// apply to it as to any user. Without root it changes nothing: the permissions apply already.
class AsOtherUser {
public:
    AsOtherUser();
    ~AsOtherUser();
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

    // The ids a child process started by root should take (setresgid/setresuid) to run as
    // another user.
    static constexpr unsigned kUser = 65534;
    static constexpr unsigned kGroup = 65534;

private:
    bool m_switched = false;
};

// What keeps the other user from reading each of `paths` (and from entering the folders among
// them), as "cannot reach /root/x: Permission denied"; empty when nothing does.
std::string OtherUserCannotRead(const std::vector<std::filesystem::path>& paths);

}  // namespace Kavro::Test
