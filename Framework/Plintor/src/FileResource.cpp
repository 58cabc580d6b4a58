#include "Plintor/FileResource.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

File FileResource::ProgramTempPath() {
    StringView tmp = Env("TMPDIR");
    File folder = Folder(tmp.empty() ? StringView("/tmp") : tmp).appendPath("KavroOrlix/");
    ::mkdir(folder.path().c_str(), 0700);
    return folder;
}

}  // namespace Kavro
