/*
 * Holds one process-wide update checker behind a mutex and runs checks on the global thread pool.
 * CheckForUpdates copies the current checker, version and callback into the worker. The worker
 * turns a thrown std::exception or a missing checker into a result message. It then posts the
 * result to the application object's thread, where the callback runs only if the context object
 * still exists.
 */
#include "Panelkit/UpdateCheckManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <mutex>

#include "Panelkit/QTTools.h"

namespace Kavro {

UpdateChecker::~UpdateChecker() = default;

namespace {

std::mutex g_mutex;
std::shared_ptr<UpdateChecker> g_checker;

std::shared_ptr<UpdateChecker> CurrentChecker() {
    std::lock_guard lock(g_mutex);
    return g_checker;
}

}  // namespace

void UpdateCheckManager::SetApplicationUpdateChecker(std::unique_ptr<UpdateChecker> checker) {
    // Shared ownership lets a running check keep its checker alive after it is replaced or
    // cleared.
    std::shared_ptr<UpdateChecker> shared(std::move(checker));
    std::lock_guard lock(g_mutex);
    g_checker = std::move(shared);
}

bool UpdateCheckManager::HasApplicationUpdateChecker() {
    return CurrentChecker() != nullptr;
}

void UpdateCheckManager::ClearApplicationUpdateChecker() {
    std::lock_guard lock(g_mutex);
    g_checker.reset();
}

void UpdateCheckManager::CheckForUpdates(StringView current_version, QObject* context,
                                         std::function<void(const UpdateCheckResult&)> done) {
    // The worker keeps the checker alive even when it is replaced meanwhile.
    std::shared_ptr<UpdateChecker> checker = CurrentChecker();
    // The QPointer becomes null when the context is destroyed, which is how delivery skips a
    // receiver that is gone.
    QPointer<QObject> guard(context);
    String version(current_version);
    QThreadPool::globalInstance()->start([checker, guard, version, done]() {
        UpdateCheckResult result;
        result.current_version = version;
        if (checker) {
            try {
                // The assignment replaces the whole result, including the current_version set
                // above.
                result = checker->check(version);
            } catch (const std::exception& e) {
                result.state = UpdateCheckResult::State::e_failed;
                result.message = String("Update check failed: ") + e.what();
            }
        } else {
            // The state keeps its default here; only the message says why.
            result.message = "No update checker is installed";
        }
        // The guard is only read on the user-interface thread.
        QTTools::PostToThread(QCoreApplication::instance(), [guard, done, result]() {
            if (guard && done) {
                done(result);
            }
        });
    });
}

}  // namespace Kavro
