#include "SystemLauncherServices.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Plintor/ApplicationResource.h"
#include "X11WindowActivator.h"

namespace Kavro {

SystemLauncherServices::SystemLauncherServices(Factory factory) : m_factory(std::move(factory)) {}

SystemLauncherServices::~SystemLauncherServices() = default;

std::unique_ptr<LaunchableApplication> SystemLauncherServices::createApplication(int argc,
                                                                                 char** argv) {
    return m_factory(argc, argv);
}

namespace {

// True when another process holds the lock on `lock`.
bool HeldByAnotherProcess(const File& lock) {
    if (lock.empty()) {
        return false;
    }
    const int fd = ::open(lock.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // drops our shared lock, if we got it
    return held;
}

}  // namespace

bool SystemLauncherServices::tryGlobalLock(StringView name) {
    if (ApplicationResource::GlobalLock(name, ApplicationResource::e_user)) {
        windowSlot().store(0);
        return true;
    }
    // Only a lock that another instance holds stops this start: a lock file that cannot be made
    // (an unwritable folder, something else in its place) must not keep the program from running.
    return !HeldByAnotherProcess(
        ApplicationResource::GlobalLockFile(name, ApplicationResource::e_user));
}

String SystemLauncherServices::WindowSlotPath() {
    const File lock =
        ApplicationResource::GlobalLockFile(kInstanceLockName, ApplicationResource::e_user);
    if (lock.empty()) {
        return {};
    }
    return lock.parent().withPath("Kavro Orlix.window").path();
}

WindowSlot& SystemLauncherServices::windowSlot() {
    if (!m_slot) {
        m_slot = std::make_unique<MappedWindowSlot>(WindowSlotPath());
    }
    return *m_slot;
}

void SystemLauncherServices::activateWindow(u64 window_id) {
    ActivateX11Window(window_id);
}

}  // namespace Kavro
