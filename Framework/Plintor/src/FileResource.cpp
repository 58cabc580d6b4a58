#include "Plintor/FileResource.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Kavro {

namespace {

StringView Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? StringView(value) : StringView();
}

File Folder(StringView path) {
    File folder(path);
    if (!path.empty() && path.back() != '/') {
        folder.append("/");
    }
    return folder;
}

StringView HomeFolder() {
    StringView home = Env("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        return StringView(pw->pw_dir);
    }
    return StringView("/tmp");
}

}  // namespace

File FileResource::PathToUserSettings() {
    if (StringView own = Env("KAVRO_USER_SETTINGS"); !own.empty()) {
        return Folder(own);
    }
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (StringView config = Env("XDG_CONFIG_HOME"); !config.empty() && config[0] == '/') {
        return Folder(config).appendPath("KavroOrlix/");
    }
    return Folder(HomeFolder()).appendPath(".config/KavroOrlix/");
}

File FileResource::ExecutableDirectory() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return File("./");
    }
    return File(StringView(buffer, static_cast<u32>(n))).getParentDirectory();
}

File FileResource::PathToProgramDynamicResources() {
    if (StringView own = Env("KAVRO_RESOURCES"); !own.empty()) {
        return Folder(own);
    }
    return ExecutableDirectory().appendPath("../share/kavro-orlix/");
}

namespace {

// True when `folder` exists (or was just made) as a real folder of this user.
bool OwnFolder(const File& folder) {
    // Without the trailing '/', which would make lstat follow a link.
    std::string path = folder.path().toStdString();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

File FileResource::ProgramTempPath() {
    StringView tmp = Env("TMPDIR");
    const File base = Folder(tmp.empty() ? StringView("/tmp") : tmp);
    File folder = File(base).appendPath("KavroOrlix/");
    if (OwnFolder(folder)) {
        return folder;
    }
    // In a shared folder another user may own the name (or have put a link there).
    File own = File(base).appendPath("KavroOrlix-" + std::to_string(::getuid()) + "/");
    OwnFolder(own);
    return own;
}

}  // namespace Kavro
