#include "SystemLauncherServices.h"

#include "Plintor/ApplicationResource.h"
#include "X11WindowActivator.h"

namespace Kavro {

SystemLauncherServices::SystemLauncherServices(Factory factory) : m_factory(std::move(factory)) {}

SystemLauncherServices::~SystemLauncherServices() = default;

std::unique_ptr<LaunchableApplication> SystemLauncherServices::createApplication(int argc,
                                                                                 char** argv) {
    return m_factory(argc, argv);
}

bool SystemLauncherServices::tryGlobalLock(StringView name) {
    if (!ApplicationResource::GlobalLock(name, ApplicationResource::e_user)) {
        return false;
    }
    windowSlot().store(0);
    return true;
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
