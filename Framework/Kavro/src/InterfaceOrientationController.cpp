/*
 * Shares a horizontal/vertical flag and signals when it changes. Both run overloads apply the
 * current orientation at once and then connect to orientationChanged with the owner or layout as
 * context. Qt ends each connection when that context object is destroyed. Each call adds another
 * connection, so binding the same owner twice runs its callback twice per change.
 */
#include "Kavro/InterfaceOrientationController.h"

#include <QPointer>
#include <QWidget>

namespace Kavro {

InterfaceOrientationController::InterfaceOrientationController(bool horizontal, QObject* parent)
    : QObject(parent), m_horizontal(horizontal) {}

InterfaceOrientationController::~InterfaceOrientationController() = default;

InterfaceOrientationController* InterfaceOrientationController::Default() {
    // Lives as long as the process (never deleted: widgets may ask late).
    static auto* controller = new InterfaceOrientationController(false);
    return controller;
}

void InterfaceOrientationController::setHorizontal(bool horizontal) {
    // An unchanged value emits nothing.
    if (m_horizontal == horizontal) {
        return;
    }
    m_horizontal = horizontal;
    emit orientationChanged(horizontal);
}

void InterfaceOrientationController::run(QWidget* owner, std::function<void(bool)> callback) {
    // A null owner or an empty callback does nothing, since there is no context for the
    // connection.
    if (!owner || !callback) {
        return;
    }
    // Called once now, so the caller gets the current state before any change.
    callback(m_horizontal);
    connect(this, &InterfaceOrientationController::orientationChanged, owner,
            [callback](bool horizontal) { callback(horizontal); });
}

void InterfaceOrientationController::run(QBoxLayout* layout, QBoxLayout::Direction horizontal,
                                         QBoxLayout::Direction vertical) {
    if (!layout) {
        return;
    }
    layout->setDirection(m_horizontal ? horizontal : vertical);
    connect(this, &InterfaceOrientationController::orientationChanged, layout,
            [layout, horizontal, vertical](bool h) {
                layout->setDirection(h ? horizontal : vertical);
            });
}

}  // namespace Kavro
