#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Plintor/Log.h"

namespace Kavro {

// The log of one print job: every message, progress value and cancellation goes on to the log
// it is made over (the shared "Printer" log, where the status line and other listeners read
// it), and the job's own last message is kept, so that a job that fails gives its own reason,
// never another job's.
class JobLog final : public InfoPipe {
public:
    // A handle for the job over a new job log; `log` receives everything it is given.
    static std::pair<LogPtr, std::shared_ptr<JobLog>> Over(LogPtr log);

    explicit JobLog(LogPtr log);
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    // The job's last message when it is a warning or an error: why the job failed. Empty when
    // the job's last message is a lesser one, or when it said nothing.
    String refusal() const;
    // Stops the job: from now on its log reads as cancelled (the log it is made over is not
    // cancelled). Any thread.
    void cancel();

    void addMessage(u32 id, const LogMessage& message) override;
    void setProgress(u32 id, double progress) override;
    double progress(u32 id) const override;
    bool isCancelled(u32 id) const override;
    void requestCancel(u32 id) override;

private:
    LogPtr m_log;
    mutable std::mutex m_mutex;
    LogMessage m_last;  // level Info until the job says something
    std::atomic<bool> m_cancelled{false};
};

}  // namespace Kavro
