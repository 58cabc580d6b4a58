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

namespace {

// Posts `function(value)` to the target's thread; dropped when the target is gone by then. The
// caller holds the receiver's lock, so the target is alive here (its destructor detaches first).
template <class Function, class Value>
void PostToTarget(QObject* target, const Function& function, const Value& value) {
    QPointer<QObject> guard(target);
    QTTools::PostToThread(target, [guard, function, value] {
        if (guard) {
            function(value);
        }
    });
}

}  // namespace

void LogReceiver::addMessage(u32, const LogMessage& message) {
    std::lock_guard lock(m_mutex);
    if (m_target && m_on_message) {
        PostToTarget(m_target, m_on_message, message);
    }
}

void LogReceiver::setProgress(u32, double progress) {
    std::lock_guard lock(m_mutex);
    m_progress = progress;
    if (m_target && m_on_progress) {
        PostToTarget(m_target, m_on_progress, progress);
    }
}

double LogReceiver::progress(u32) const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

}  // namespace Kavro
