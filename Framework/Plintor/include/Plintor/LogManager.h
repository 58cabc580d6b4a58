#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Plintor/Log.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// The sink behind a named log. It keeps the most recent messages and forwards every message and
// progress value to its receivers, on the thread that sent it. Cancel requests stay with the
// log. Thread-safe:
// once removeReceiver() returns, that receiver is no longer called (a delivery in progress on
// another thread is waited for), so a receiver may be destroyed right after removing it.
// Receivers must not block on a thread that is removing a receiver from the same log.
class PLINTOR_EXPORT NamedLog final : public InfoPipe {
public:
    static constexpr u32 kKeptMessages = 256;

    explicit NamedLog(StringView name);
    ~NamedLog() override;

    const String& name() const noexcept { return m_name; }

    // Attaches `receiver` (not owned; attaching twice has no effect). With `replay` it is first
    // given the kept messages and the last progress value.
    // Returns false only for a null receiver or the log itself.
    bool addReceiver(InfoPipe* receiver, bool replay = false) override;
    bool removeReceiver(InfoPipe* receiver) override;
    u32 receiverCount() const;

    // The kept messages, oldest first.
    std::vector<LogMessage> recentMessages() const;
    void clearMessages();

    // InfoPipe
    void addMessage(u32 id, const LogMessage& message) override;
    void setProgress(u32 id, double progress) override;
    double progress(u32 id) const override;
    bool isCancelled(u32 id) const override;
    void requestCancel(u32 id) override;
    // Clears the cancel request, for the next operation on this log.
    void resetCancel();

private:
    // Receivers may write to logs that feed this one; deliveries nested deeper are dropped.
    static constexpr u32 kMaxNesting = 8;
    void deliver(const std::function<void(InfoPipe*)>& call);

    const String m_name;
    // Held while delivering to receivers; recursive so that a receiver may write to this log or
    // detach itself while it is being called.
    mutable std::recursive_mutex m_mutex;
    std::vector<InfoPipe*> m_receivers;
    std::deque<LogMessage> m_recent;
    double m_progress = 1.0;
    bool m_cancelled = false;
    u32 m_depth = 0;  // nesting of deliveries on the thread holding m_mutex
};

// A set of named logs. getLog() creates the log on first use; every handle to one name shares
// one sink, so receivers attached to it see messages from every handle.
class PLINTOR_EXPORT LogManager {
public:
    LogManager();
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;
    ~LogManager();

    LogPtr getLog(StringView name);
    // An empty handle when no log of that name exists.
    LogPtr findLog(StringView name) const;
    // The sink of a log, to attach receivers; null when none exists.
    std::shared_ptr<NamedLog> getLogSink(StringView name) const;
    std::vector<String> logNames() const;

    // Attaches a receiver to the log behind `log` (as LogPtr::addReceiver does); false when
    // `log` is not a named log.
    static bool AddReceiver(const LogPtr& log, InfoPipe* receiver, bool replay = false);
    static bool RemoveReceiver(const LogPtr& log, InfoPipe* receiver);

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<NamedLog>> m_logs;
};

}  // namespace Kavro
