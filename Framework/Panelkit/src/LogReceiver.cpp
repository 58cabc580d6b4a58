#include "Panelkit/LogReceiver.h"

#include "Panelkit/QTTools.h"

namespace Kavro {

LogReceiver::LogReceiver(QObject* target, MessageFunction on_message, ProgressFunction on_progress)
    : m_target(target),
      m_on_message(std::move(on_message)),
      m_on_progress(std::move(on_progress)) {}

LogReceiver::~LogReceiver() = default;

void LogReceiver::detach() {
    std::lock_guard lock(m_mutex);
    m_target = nullptr;
}

bool LogReceiver::isAttached() const {
    std::lock_guard lock(m_mutex);
    return m_target != nullptr;
}

void LogReceiver::addMessage(u32, const LogMessage& message) {
    std::lock_guard lock(m_mutex);
    if (!m_target || !m_on_message) {
        return;
    }
    // The target is alive while the lock is held: its destructor detaches first.
    QPointer<QObject> target(m_target);
    QTTools::PostToThread(m_target, [target, function = m_on_message, message] {
        if (target) {
            function(message);
        }
    });
}

void LogReceiver::setProgress(u32, double progress) {
    std::lock_guard lock(m_mutex);
    m_progress = progress;
    if (!m_target || !m_on_progress) {
        return;
    }
    QPointer<QObject> target(m_target);
    QTTools::PostToThread(m_target, [target, function = m_on_progress, progress] {
        if (target) {
            function(progress);
        }
    });
}

double LogReceiver::progress(u32) const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

}  // namespace Kavro
