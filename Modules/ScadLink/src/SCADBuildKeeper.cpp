#include "SCADBuildKeeper.h"

#include <QCoreApplication>
#include <QObject>
#include <vector>

#include "Kavro/QTModelManager.h"
#include "Panelkit/QTTools.h"
#include "Plintor/Thread.h"

namespace Kavro {

namespace {

// Lives as a child of its model manager.
class SCADBuildKeeper final : public QObject {
public:
    explicit SCADBuildKeeper(QTModelManager* manager) : QObject(manager) {
        setObjectName(QStringLiteral("scad_build_keeper"));
        // Builds reach the manager's lookup: they end before it goes.
        connect(manager, &QTModelManager::closingSignal, this, &SCADBuildKeeper::stopAll,
                Qt::DirectConnection);
    }
    ~SCADBuildKeeper() override { stopAll(); }

    void keep(std::unique_ptr<BasicThread> build) {
        std::erase_if(m_builds, [](const std::unique_ptr<BasicThread>& b) {
            return !b->isRunning();  // the destructor joins
        });
        m_builds.push_back(std::move(build));
    }

    void stopAll() {
        for (auto& build : m_builds) {
            build->requestStop();
        }
        m_builds.clear();  // each destructor stops and joins
    }

private:
    std::vector<std::unique_ptr<BasicThread>> m_builds;
};

}  // namespace

void KeepSCADBuild(QTModelManager* manager, std::unique_ptr<BasicThread> build) {
    if (!build) {
        return;
    }
    if (!manager || !build->isRunning()) {
        return;  // `build` stops and joins here
    }
    // Only this file names a child so.
    auto* keeper = static_cast<SCADBuildKeeper*>(manager->findChild<QObject*>(
        QStringLiteral("scad_build_keeper"), Qt::FindDirectChildrenOnly));
    if (!keeper) {
        keeper = new SCADBuildKeeper(manager);
    }
    keeper->keep(std::move(build));
}

void PostToSCADPage(const QPointer<QObject>& page, std::function<void()>&& function) {
    QTTools::PostToThread(QCoreApplication::instance(), [page, f = std::move(function)] {
        if (page) {
            f();
        }
    });
}

}  // namespace Kavro
