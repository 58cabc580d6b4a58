/*
 * Runs a stored callback when resourceChanged is called: at once on the listener's own thread,
 * otherwise queued to that thread through QTTools::PostToThread; an empty callback does nothing.
 */
#include "Panelkit/QTResourceListener.h"

#include <QPointer>
#include <QThread>

#include "Panelkit/QTTools.h"

namespace Kavro {

QTResourceListener::QTResourceListener(QObject* parent, std::function<void()> callback)
    : QObject(parent), m_function(std::move(callback)) {}

QTResourceListener::~QTResourceListener() = default;

void QTResourceListener::resourceChanged() {
    if (!m_function) {
        return;
    }
    if (QThread::currentThread() == thread()) {
        m_function();
        return;
    }
    QTTools::PostToThread(this, [this] { m_function(); });
}

}  // namespace Kavro
