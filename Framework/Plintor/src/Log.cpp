/*
 * Collects log traffic for inspection: LogCollector stores every message with its id and one
 * progress value, each access under a mutex. ErrorTally records the text of messages at Error
 * level or above and forwards every message, whatever its level, to the log it wraps. Create and
 * Wrap each return a LogPtr to hand to producers plus a shared pointer to read what arrived, and
 * both point at the same object.
 */
#include "Plintor/Log.h"

namespace Kavro {

InfoPipe::~InfoPipe() = default;
LogPtr::~LogPtr() = default;

void LogCollector::addMessage(u32 id, const LogMessage& message) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({id, message});
}

// The id is ignored, so every id shares one progress value.
void LogCollector::setProgress(u32, double value) {
    std::lock_guard lock(m_mutex);
    m_progress = value;
}

double LogCollector::progress(u32) const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

std::vector<LogCollector::Entry> LogCollector::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

// Keeps only entries whose level is at least min_level, in arrival order.
std::vector<String> LogCollector::messages(u8 min_level) const {
    std::lock_guard lock(m_mutex);
    std::vector<String> out;
    for (const auto& e : m_entries) {
        if (e.message.level >= min_level) {
            out.push_back(e.message.message);
        }
    }
    return out;
}

bool LogCollector::contains(StringView text, u8 min_level) const {
    std::lock_guard lock(m_mutex);
    for (const auto& e : m_entries) {
        // Matches a substring, while ErrorTally::said needs the whole text to be equal.
        if (e.message.level >= min_level && e.message.message.hasSubString(text)) {
            return true;
        }
    }
    return false;
}

void LogCollector::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    // Progress goes back to 1.0, not 0.
    m_progress = 1.0;
}

std::pair<LogPtr, std::shared_ptr<LogCollector>> LogCollector::Create(u32 id) {
    auto collector = std::make_shared<LogCollector>();
    return {LogPtr(collector, id), collector};
}

void ErrorTally::addMessage(u32 id, const LogMessage& message) {
    // The lock covers only the recording, so it is already released when the message goes on to
    // m_next.
    if (message.level >= LogLevel::Error) {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(message.message);
    }
    m_next.addMessage(id, message);
}

std::vector<String> ErrorTally::errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
}

bool ErrorTally::said(StringView text) const {
    std::lock_guard lock(m_mutex);
    for (const String& error : m_errors) {
        if (StringView(error) == text) {
            return true;
        }
    }
    return false;
}

std::pair<LogPtr, std::shared_ptr<ErrorTally>> ErrorTally::Wrap(const LogPtr& next) {
    auto tally = std::make_shared<ErrorTally>(next);
    // The wrapper takes the wrapped log's id, so producers see the same id either way.
    return {LogPtr(tally, next.id()), tally};
}

}  // namespace Kavro
