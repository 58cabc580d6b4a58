#pragma once

#include <functional>
#include <memory>

#include "Plintor/String.h"
#include "Plintor/Types.h"

class QWidget;

namespace Kavro {

// The framework application the launcher starts (ApplicationSetup in the program).
class LaunchableApplication {
public:
    virtual ~LaunchableApplication() = default;
    // Stored before launch(); the framework calls it with the main window, and with null when
    // the window goes.
    virtual void setMainWindowCallback(std::function<void(QWidget*)> callback) = 0;
    // Runs the application; the result is the exit code.
    virtual int launch() = 0;
};

// The shared window slot: the native id of the newest main window, 0 for none. Reads and
// writes are whole 64-bit words.
class WindowSlot {
public:
    virtual ~WindowSlot() = default;
    virtual u64 load() const = 0;
    virtual void store(u64 window_id) = 0;
};

// What the launcher needs of the system, so that tests can drive it with fakes.
class LauncherServices {
public:
    virtual ~LauncherServices() = default;
    virtual std::unique_ptr<LaunchableApplication> createApplication(int argc, char** argv) = 0;
    // False when another process holds the single-instance lock of that name; true when this
    // process now holds it (or no lock can be had at all, so nothing stops this start).
    virtual bool tryGlobalLock(StringView name) = 0;
    virtual WindowSlot& windowSlot() = 0;
    // Brings the window with that native id to the front, restoring it when minimised.
    virtual void activateWindow(u64 window_id) = 0;
};

constexpr StringView kInstanceLockName = "Kavro Orlix";

// The launcher's body: one instance per user session; a second start without arguments raises
// the running window and exits 0, with arguments it raises it and starts anyway.
int RunLauncher(int argc, char** argv, LauncherServices& services);

// The callback stored into the application: writes the window's native id, or 0 for null.
std::function<void(QWidget*)> MakeWindowSlotCallback(WindowSlot& slot);

}  // namespace Kavro
