#include "Plintor/Log.h"

namespace Kavro {

InfoPipe::~InfoPipe() = default;
LogPtr::~LogPtr() = default;

void LogCollector::addMessage(u32 id, const LogMessage& message) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({id, message});
}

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
        if (e.message.level >= min_level && e.message.message.hasSubString(text)) {
            return true;
        }
    }
    return false;
}

void LogCollector::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_progress = 1.0;
}

std::pair<LogPtr, std::shared_ptr<LogCollector>> LogCollector::Create(u32 id) {
    auto collector = std::make_shared<LogCollector>();
    return {LogPtr(collector, id), collector};
}

}  // namespace Kavro
