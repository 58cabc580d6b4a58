/*
 * Forwards every message, progress value and cancel request to the wrapped log. Under a mutex it
 * also keeps a copy of the newest message for refusal, and it holds an atomic cancel flag of its
 * own. Over returns one both as a LogPtr handle and as its typed pointer.
 */
#include "JobLog.h"

namespace Kavro {

std::pair<LogPtr, std::shared_ptr<JobLog>> JobLog::Over(LogPtr log) {
    auto job = std::make_shared<JobLog>(std::move(log));
    return {LogPtr(job), job};
}

JobLog::JobLog(LogPtr log) : m_log(std::move(log)) {}

String JobLog::refusal() const {
    std::lock_guard lock(m_mutex);
    return m_last.level >= LogLevel::Warning ? m_last.message : String();
}

void JobLog::addMessage(u32, const LogMessage& message) {
    {
        std::lock_guard lock(m_mutex);
        m_last = message;
    }
    m_log.addMessage(message);
}

void JobLog::setProgress(u32, double progress) {
    m_log.setProgress(progress);
}

double JobLog::progress(u32) const {
    return m_log.progress();
}

void JobLog::cancel() {
    m_cancelled.store(true);
}

bool JobLog::isCancelled(u32) const {
    return m_cancelled.load() || m_log.isCancelled();
}

// Forwards the request, so unlike cancel this reaches the wrapped log.
void JobLog::requestCancel(u32) {
    m_log.requestCancel();
}

}  // namespace Kavro
