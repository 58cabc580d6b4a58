/*
 * Registers itself with the given log on construction and detaches on destruction only if that
 * registration succeeded; under a mutex it keeps the text of the latest Warning-or-higher message.
 */
#include "LastRefusal.h"

namespace Kavro {

LastRefusal::LastRefusal(LogPtr log) : m_log(std::move(log)) {
    m_attached = m_log.addReceiver(this, false);
}

LastRefusal::~LastRefusal() {
    if (m_attached) {
        m_log.removeReceiver(this);
    }
}

String LastRefusal::message() const {
    std::lock_guard lock(m_mutex);
    return m_message;
}

void LastRefusal::addMessage(u32, const LogMessage& message) {
    if (message.level >= LogLevel::Warning) {
        std::lock_guard lock(m_mutex);
        m_message = message.message;
    }
}

}  // namespace Kavro
