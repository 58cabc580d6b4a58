/*
 * Keeps named logs that fan messages and progress out to attached receivers. LogManager creates
 * each NamedLog on first request by name and then hands out LogPtrs to that same instance. A
 * NamedLog keeps the last kKeptMessages messages and its latest progress, so a receiver attached
 * with replay first gets that history. Cancellation is one flag per log that stays set until
 * resetCancel.
 */
#include "Plintor/LogManager.h"

#include <algorithm>

namespace Kavro {

NamedLog::NamedLog(StringView name) : m_name(name) {}

NamedLog::~NamedLog() = default;

bool NamedLog::addReceiver(InfoPipe* receiver, bool replay) {
    // Rejects a null receiver and the log itself; attaching a receiver that is already present
    // returns true and skips the replay.
    if (!receiver || receiver == this) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) {
        return true;
    }
    m_receivers.push_back(receiver);
    if (replay) {
        for (const auto& message : m_recent) {
            // Replayed messages carry id 0 rather than the id they were sent with.
            receiver->addMessage(0, message);
        }
        receiver->setProgress(0, m_progress);
    }
    return true;
}

bool NamedLog::removeReceiver(InfoPipe* receiver) {
    std::lock_guard lock(m_mutex);
    // Removes every copy of the pointer, and the result says whether any was present.
    const auto end = std::remove(m_receivers.begin(), m_receivers.end(), receiver);
    const bool found = end != m_receivers.end();
    m_receivers.erase(end, m_receivers.end());
    return found;
}

u32 NamedLog::receiverCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<u32>(m_receivers.size());
}

std::vector<LogMessage> NamedLog::recentMessages() const {
    std::lock_guard lock(m_mutex);
    return {m_recent.begin(), m_recent.end()};
}

void NamedLog::clearMessages() {
    std::lock_guard lock(m_mutex);
    m_recent.clear();
}

void NamedLog::deliver(const std::function<void(InfoPipe*)>& call) {
    // Logs that receive each other would otherwise recurse without end.
    if (m_depth >= kMaxNesting) {
        return;
    }
    ++m_depth;
    // The destructor decrements the depth on any exit from deliver, including an exception thrown
    // by a receiver.
    struct Leave {
        u32& depth;
        ~Leave() { --depth; }
    } leave{m_depth};
    // Each receiver still attached when its turn comes; a receiver may detach itself or others
    // from inside the call.
    const std::vector<InfoPipe*> snapshot = m_receivers;
    for (InfoPipe* receiver : snapshot) {
        if (std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) {
            call(receiver);
        }
    }
}

void NamedLog::addMessage(u32 id, const LogMessage& message) {
    std::lock_guard lock(m_mutex);
    m_recent.push_back(message);
    // Drops the oldest messages until at most kKeptMessages remain, e.g. with a limit of 100 the
    // 101st message pushes out the first.
    while (m_recent.size() > kKeptMessages) {
        m_recent.pop_front();
    }
    deliver([&](InfoPipe* r) { r->addMessage(id, message); });
}

void NamedLog::setProgress(u32 id, double value) {
    std::lock_guard lock(m_mutex);
    m_progress = value;
    deliver([&](InfoPipe* r) { r->setProgress(id, value); });
}

double NamedLog::progress(u32) const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

bool NamedLog::isCancelled(u32) const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

// The id is ignored, so one request cancels for all ids.
void NamedLog::requestCancel(u32 id) {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

void NamedLog::resetCancel() {
    std::lock_guard lock(m_mutex);
    m_cancelled = false;
}

LogManager::LogManager() = default;
LogManager::~LogManager() = default;

// Finds by exact name with a linear scan and creates the log when none matches, so the result
// always refers to a log.
LogPtr LogManager::getLog(StringView name) {
    std::lock_guard lock(m_mutex);
    for (const auto& log : m_logs) {
        if (log->name() == name) {
            return LogPtr(log);
        }
    }
    m_logs.push_back(std::make_shared<NamedLog>(name));
    return LogPtr(m_logs.back());
}

// Unlike getLog, never creates a log; an unknown name gives an empty LogPtr.
LogPtr LogManager::findLog(StringView name) const {
    auto sink = getLogSink(name);
    return sink ? LogPtr(std::move(sink)) : LogPtr();
}

std::shared_ptr<NamedLog> LogManager::getLogSink(StringView name) const {
    std::lock_guard lock(m_mutex);
    for (const auto& log : m_logs) {
        if (log->name() == name) {
            return log;
        }
    }
    return nullptr;
}

std::vector<String> LogManager::logNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<String> names;
    names.reserve(m_logs.size());
    for (const auto& log : m_logs) {
        names.push_back(log->name());
    }
    return names;
}

bool LogManager::AddReceiver(const LogPtr& log, InfoPipe* receiver, bool replay) {
    // Only logs backed by a NamedLog accept receivers; any other sink makes this return false.
    auto* named = dynamic_cast<NamedLog*>(log.sink().get());
    return named && named->addReceiver(receiver, replay);
}

bool LogManager::RemoveReceiver(const LogPtr& log, InfoPipe* receiver) {
    auto* named = dynamic_cast<NamedLog*>(log.sink().get());
    if (!named) {
        return false;
    }
    // Returns true even when the receiver was not attached; false only means the log is not a
    // NamedLog.
    named->removeReceiver(receiver);
    return true;
}

}  // namespace Kavro
