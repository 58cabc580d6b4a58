/*
 * Provides three process-level services: single-instance locks, first-run detection and a registry
 * of bundled resources. GlobalLock works out a lock file path with GlobalLockFile, takes an
 * exclusive non-blocking flock through InstanceLock, and keeps the lock in a map keyed by path
 * until ReleaseGlobalLock erases it or the process ends. IsFirstTimeRunning checks for a marker
 * file in the user settings folder, and creates it when it is missing. Bundled resources
 * registered in memory are looked up first, then read from a "bundled/<type>/<name>" file under
 * the program's dynamic resources folder.
 */
#include "Plintor/ApplicationResource.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "Plintor/FileResource.h"

namespace Kavro {

Resource<String> ApplicationResource::application_name;
Resource<String> ApplicationResource::application_version;

// Opens the file with O_NOFOLLOW, so a symbolic link at the lock path makes the open fail. On any
// failure (empty file, open error, flock refused) it returns without setting m_fd.
InstanceLock::InstanceLock(const File& lock_file) : m_file(lock_file) {
    if (lock_file.empty()) {
        return;
    }
    const int fd =
        ::open(lock_file.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    int result;
    // LOCK_NB makes a lock held by another process fail at once instead of waiting; only an
    // interrupted call is retried.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    // The holder's process id, for people looking at the file.
    const String pid = String::Number(static_cast<int>(::getpid())) + "\n";
    // Truncating first keeps a shorter pid from leaving digits of a longer one behind. The write
    // result is ignored, because the lock does not depend on the text.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : m_file(std::move(other.m_file)), m_fd(other.m_fd) {
    // The moved-from lock gives up its descriptor, so only one object ever closes it.
    other.m_fd = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Any lock this object already holds is dropped before it takes over the other one.
        release();
        m_file = std::move(other.m_file);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    release();
}

// Safe to call repeatedly: m_fd is reset, so a second call does nothing.
void InstanceLock::release() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);  // closing the only descriptor drops the flock
        m_fd = -1;
    }
}

namespace {

// Guards HeldLocks, so that checking and inserting a path happen as one step.
std::mutex g_lock_mutex;
// Locks taken with GlobalLock, by lock file path; released at process exit.
std::map<std::string, InstanceLock>& HeldLocks() {
    static std::map<std::string, InstanceLock> locks;
    return locks;
}

// Null (an unset variable), relative, missing, non-folder or unwritable paths all give false.
bool IsUsableFolder(const char* path) {
    struct stat st {};
    return path && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path, W_OK | X_OK) == 0;
}

// The lock name reduced to a safe file name.
String LockFileName(StringView name) {
    String file_name;
    // Keeps letters, digits, space, '-', '_' and a '.' that is not the first character, and stops
    // at 100 characters; for example "my/app:1" becomes "my_app_1.lock" and ".cfg" becomes
    // "_cfg.lock".
    for (u32 i = 0; i < name.size() && file_name.size() < 100; ++i) {
        const char c = name[i];
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_' ||
                          (c == '.' && i > 0);
        file_name += safe ? c : '_';
    }
    // A name of only spaces, or an empty one, gives no file, and callers treat that as failure.
    if (file_name.trimmed().empty()) {
        return {};
    }
    file_name += ".lock";
    return file_name;
}

}  // namespace

// For e_user with XDG_RUNTIME_DIR set to a usable folder, "App" gives "<runtime>/App.lock"; every
// other case uses the program temp folder, created when missing.
File ApplicationResource::GlobalLockFile(StringView name, InstanceType type) {
    const String file_name = LockFileName(name);
    if (file_name.empty()) {
        return {};
    }
    if (type == e_user) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (IsUsableFolder(runtime)) {
            return File(runtime).withPath(file_name);
        }
    }
    File folder = FileResource::ProgramTempPath();
    folder.createDirectory();
    return folder.withPath(file_name);
}

// Returns true at once if this process already holds the lock. Without that check, a second flock
// on a new descriptor would be refused, because the first open file description holds it. The
// mutex also keeps two threads from opening the same lock together.
bool ApplicationResource::GlobalLock(StringView name, InstanceType type) {
    const File file = GlobalLockFile(name, type);
    if (file.empty()) {
        return false;
    }
    std::lock_guard guard(g_lock_mutex);
    auto& held = HeldLocks();
    const std::string key = file.path().toStdString();
    if (held.count(key)) {
        return true;
    }
    InstanceLock lock(file);
    if (!lock.acquired()) {
        return false;
    }
    held.emplace(key, std::move(lock));
    return true;
}

// Erasing the map entry destroys the InstanceLock, which closes its descriptor and frees the lock.
// Returns false when this process held no such lock.
bool ApplicationResource::ReleaseGlobalLock(StringView name, InstanceType type) {
    const File file = GlobalLockFile(name, type);
    std::lock_guard guard(g_lock_mutex);
    return HeldLocks().erase(file.path().toStdString()) > 0;
}

// The answer is cached per marker path. Only the first call in a process that finds no marker
// returns true, and it then writes the marker, so later processes get false. If the write fails,
// the next process is again told it is the first run.
bool ApplicationResource::IsFirstTimeRunning() {
    static std::mutex mutex;
    static String answered_for;  // the marker the cached answer belongs to
    static bool answer = false;

    const File marker = FileResource::PathToUserSettings().withPath(".first_run_done");
    std::lock_guard guard(mutex);
    // An empty path never matches the cache, so it is checked again each time.
    if (answered_for == marker.path() && !answered_for.empty()) {
        return answer;
    }
    answer = !marker.exists();
    if (answer) {
        marker.writeData("1\n", true);
    }
    answered_for = marker.path();
    return answer;
}

namespace {

// An entry is identified by name, type and module together.
struct BundledResource {
    String name;
    String type;
    const void* module;
    Buffer<u8> data;
};

std::mutex g_bundle_mutex;
std::vector<BundledResource>& Bundled() {
    static std::vector<BundledResource> bundled;
    return bundled;
}

bool IsPlainComponent(StringView text) {
    if (text.empty() || text == StringView(".") || text == StringView("..")) {
        return false;
    }
    for (u32 i = 0; i < text.size(); ++i) {
        if (text[i] == '/' || text[i] == '\\' || text[i] == '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Sizes above 0xFFFFFFF0, or a null pointer with a nonzero size, are ignored. The bytes are copied
// before the mutex is taken. Registering the same name, type and module again replaces the data.
void ApplicationResource::AddAppBundledResource(StringView name, StringView type, const u8* data,
                                                u64 size, const void* module) {
    if (size > 0xFFFFFFF0u || (!data && size)) {
        return;
    }
    Buffer<u8> bytes(data, data + size);
    std::lock_guard guard(g_bundle_mutex);
    for (auto& entry : Bundled()) {
        if (entry.name == name && entry.type == type && entry.module == module) {
            entry.data = std::move(bytes);
            return;
        }
    }
    Bundled().push_back({String(name), String(type), module, std::move(bytes)});
}

// A null module matches any module, and the first registered match wins.
Buffer<u8> ApplicationResource::GetAppBundledResource(StringView name, StringView type,
                                                      const void* module) {
    {
        std::lock_guard guard(g_bundle_mutex);
        for (const auto& entry : Bundled()) {
            if (entry.name == name && entry.type == type && (!module || entry.module == module)) {
                return entry.data;
            }
        }
    }
    // The file fallback accepts only single path components, so "..", "." or a name with a
    // separator cannot reach outside the bundled folder.
    if (!IsPlainComponent(name) || !IsPlainComponent(type)) {
        return {};
    }
    const File file =
        FileResource::PathToProgramDynamicResources().withPath("bundled").withPath(type).withPath(
            name);
    if (!file.isFile()) {
        return {};
    }
    try {
        // The read is limited to 64 MiB (64 << 20); a read error or a larger file gives an empty
        // buffer.
        return file.getData(u64(64) << 20);
    } catch (...) {
        return {};
    }
}

}  // namespace Kavro
