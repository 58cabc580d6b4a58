#pragma once

#include <memory>

#include "LauncherServices.h"
#include "MappedWindowSlot.h"

namespace Kavro {

// The launcher's real services: the framework's global lock, the window slot file beside the
// lock file, and X11 window activation.
class SystemLauncherServices final : public LauncherServices {
public:
    using Factory = std::function<std::unique_ptr<LaunchableApplication>(int, char**)>;
    explicit SystemLauncherServices(Factory factory);
    ~SystemLauncherServices() override;

    std::unique_ptr<LaunchableApplication> createApplication(int argc, char** argv) override;
    // The holder clears the slot: a value left in the file is from an instance that has ended.
    // False only when another process holds the lock: when no lock can be taken at all, the
    // instance runs without one.
    bool tryGlobalLock(StringView name) override;
    WindowSlot& windowSlot() override;
    void activateWindow(u64 window_id) override;

    // "<lock folder>/Kavro Orlix.window".
    static String WindowSlotPath();

private:
    Factory m_factory;
    std::unique_ptr<MappedWindowSlot> m_slot;
};

}  // namespace Kavro
