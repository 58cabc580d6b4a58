#pragma once

#include <mutex>

#include "Plintor/Log.h"

namespace Kavro {

// Listens to a named log while it lives and keeps the last warning or error it received, so a
// job that returns false without a reason can still tell the user why.
class LastRefusal final : public InfoPipe {
public:
    explicit LastRefusal(LogPtr log);
    ~LastRefusal() override;
    LastRefusal(const LastRefusal&) = delete;
    LastRefusal& operator=(const LastRefusal&) = delete;

    // Empty when no message of at least LogLevel::Warning arrived.
    String message() const;

    void addMessage(u32 id, const LogMessage& message) override;

private:
    LogPtr m_log;
    bool m_attached = false;
    mutable std::mutex m_mutex;
    String m_message;
};

}  // namespace Kavro
