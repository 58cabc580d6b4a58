#include <QWidget>

#include "LauncherServices.h"

namespace Kavro {

std::function<void(QWidget*)> MakeWindowSlotCallback(WindowSlot& slot) {
    return [&slot](QWidget* widget) { slot.store(widget ? static_cast<u64>(widget->winId()) : 0); };
}

int RunLauncher(int argc, char** argv, LauncherServices& services) {
    // The application object exists before the lock is tried and goes on every way out.
    std::unique_ptr<LaunchableApplication> application = services.createApplication(argc, argv);
    if (!services.tryGlobalLock(kInstanceLockName)) {
        if (const u64 window = services.windowSlot().load(); window != 0) {
            services.activateWindow(window);
        }
        if (argc <= 1) {
            return 0;
        }
    }
    application->setMainWindowCallback(MakeWindowSlotCallback(services.windowSlot()));
    return application->launch();
}

}  // namespace Kavro
