#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// Message levels the modules use.
namespace LogLevel {
constexpr u8 Info = 1;
constexpr u8 Nothing = 5;
constexpr u8 Progress = 10;
constexpr u8 Warning = 50;
constexpr u8 Error = 150;
}  // namespace LogLevel

struct LogMessage {
    String message;
    u8 level = LogLevel::Info;

    LogMessage() = default;
    LogMessage(StringView text, u8 message_level) : message(text), level(message_level) {}
};

constexpr u32 kNoLogID = 0xFFFFFFFFu;

// A log sink. Messages, progress and cancellation are addressed by the id of the handle that
// sends them. Progress is in [0, 1]; NaN means indeterminate.
class PLINTOR_EXPORT InfoPipe {
public:
    virtual ~InfoPipe();
    virtual void addMessage(u32 id, const LogMessage& message) = 0;
    virtual void setProgress(u32 id, double progress) {}
    virtual double progress(u32 id) const { return 1.0; }
    virtual bool isCancelled(u32 id) const { return false; }
    virtual void requestCancel(u32 id) {}
    // Attaches or detaches a receiver that is given every message and progress value (see
    // NamedLog). Sinks that cannot forward answer false.
    virtual bool addReceiver(InfoPipe* receiver, bool replay) { return false; }
    virtual bool removeReceiver(InfoPipe* receiver) { return false; }
};

// A handle to a sink, passed by value to long operations. An empty handle discards messages,
// never cancels, reports progress 1.0 and has the id 0xFFFFFFFF.
class PLINTOR_EXPORT LogPtr final : public InfoPipe {
public:
    LogPtr() = default;
    explicit LogPtr(std::shared_ptr<InfoPipe> sink, u32 id = 0)
        : m_sink(std::move(sink)), m_id(m_sink ? id : kNoLogID) {}
    LogPtr(const LogPtr&) = default;
    LogPtr(LogPtr&&) noexcept = default;
    LogPtr& operator=(const LogPtr&) = default;
    LogPtr& operator=(LogPtr&&) noexcept = default;
    ~LogPtr() override;

    bool hasSink() const noexcept { return m_sink != nullptr; }
    explicit operator bool() const noexcept { return hasSink(); }
    const std::shared_ptr<InfoPipe>& sink() const noexcept { return m_sink; }
    u32 id() const noexcept { return m_id; }
    // A handle over the same sink with another id.
    LogPtr withID(u32 id) const { return LogPtr(m_sink, id); }

    void addMessage(const LogMessage& message) const {
        if (m_sink) {
            m_sink->addMessage(m_id, message);
        }
    }
    void addMessage(StringView text, u8 level) const { addMessage(LogMessage(text, level)); }
    void addMessage(const TranslatedString& text, u8 level) const {
        addMessage(LogMessage(text.text(), level));
    }
    void setProgress(double value) const {
        if (m_sink) {
            m_sink->setProgress(m_id, value);
        }
    }
    double progress() const { return m_sink ? m_sink->progress(m_id) : 1.0; }
    bool isCancelled() const { return m_sink && m_sink->isCancelled(m_id); }
    void requestCancel() const {
        if (m_sink) {
            m_sink->requestCancel(m_id);
        }
    }

    // InfoPipe: forward to the sink.
    void addMessage(u32 id, const LogMessage& message) override {
        if (m_sink) {
            m_sink->addMessage(id, message);
        }
    }
    void setProgress(u32 id, double value) override {
        if (m_sink) {
            m_sink->setProgress(id, value);
        }
    }
    double progress(u32 id) const override { return m_sink ? m_sink->progress(id) : 1.0; }
    bool isCancelled(u32 id) const override { return m_sink && m_sink->isCancelled(id); }
    void requestCancel(u32 id) override {
        if (m_sink) {
            m_sink->requestCancel(id);
        }
    }
    bool addReceiver(InfoPipe* receiver, bool replay) override {
        return m_sink && m_sink->addReceiver(receiver, replay);
    }
    bool removeReceiver(InfoPipe* receiver) override {
        return m_sink && m_sink->removeReceiver(receiver);
    }

private:
    std::shared_ptr<InfoPipe> m_sink;
    u32 m_id = kNoLogID;
};

// A thread-safe sink that keeps every message, the last progress value and a cancel flag.
class PLINTOR_EXPORT LogCollector : public InfoPipe {
public:
    struct Entry {
        u32 id;
        LogMessage message;
    };

    void addMessage(u32 id, const LogMessage& message) override;
    void setProgress(u32 id, double value) override;
    double progress(u32 id) const override;
    bool isCancelled(u32 id) const override { return m_cancelled.load(); }
    void requestCancel(u32 id) override { m_cancelled.store(true); }
    void resetCancel() { m_cancelled.store(false); }

    std::vector<Entry> entries() const;
    std::vector<String> messages(u8 min_level = 0) const;
    // True when some message of at least `min_level` contains `text`.
    bool contains(StringView text, u8 min_level = 0) const;
    void clear();

    // A handle over a new collector.
    static std::pair<LogPtr, std::shared_ptr<LogCollector>> Create(u32 id = 0);

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    double m_progress = 1.0;
    std::atomic<bool> m_cancelled{false};
};

// A sink in front of another handle: everything passes on to it (with the sender's id), and the
// text of each error (level Error and above) is kept, so a caller can tell what was said.
class PLINTOR_EXPORT ErrorTally final : public InfoPipe {
public:
    explicit ErrorTally(LogPtr next) : m_next(std::move(next)) {}

    void addMessage(u32 id, const LogMessage& message) override;
    void setProgress(u32 id, double value) override { m_next.setProgress(id, value); }
    double progress(u32 id) const override { return m_next.progress(id); }
    bool isCancelled(u32 id) const override { return m_next.isCancelled(id); }
    void requestCancel(u32 id) override { m_next.requestCancel(id); }
    bool addReceiver(InfoPipe* receiver, bool replay) override {
        return m_next.addReceiver(receiver, replay);
    }
    bool removeReceiver(InfoPipe* receiver) override { return m_next.removeReceiver(receiver); }

    std::vector<String> errors() const;
    // True when an error with exactly this text went through.
    bool said(StringView text) const;

    // A handle with `next`'s id over a new tally in front of `next`.
    static std::pair<LogPtr, std::shared_ptr<ErrorTally>> Wrap(const LogPtr& next);

private:
    LogPtr m_next;
    mutable std::mutex m_mutex;
    std::vector<String> m_errors;
};

}  // namespace Kavro
