#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "Panelkit/PanelkitExport.h"
#include "Panelkit/UpdateChecker.h"

namespace Kavro {

// Holds the application's update checker and runs it off the user-interface thread.
class PANELKIT_EXPORT UpdateCheckManager {
public:
    // Takes ownership; replaces the previous checker.
    static void SetApplicationUpdateChecker(std::unique_ptr<UpdateChecker> checker);
    static bool HasApplicationUpdateChecker();
    static void ClearApplicationUpdateChecker();

    // Runs the checker on a worker thread and posts the result to `context`'s thread; nothing
    // arrives when `context` is gone by then. Without a checker the result is e_not_configured,
    // also posted.
    static void CheckForUpdates(StringView current_version, QObject* context,
                                std::function<void(const UpdateCheckResult&)> done);
};

}  // namespace Kavro
