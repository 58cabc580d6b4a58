#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/Log.h"

namespace Kavro {

// A log sink for a widget: messages and progress may arrive on any thread; they are posted to
// the thread of the target object and handed to the functions there, never blocking the sender.
// The widget calls detach() in its destructor; from then on nothing reaches it, and deliveries
// already posted are dropped with the target. Keep the receiver in a shared_ptr so that a
// sender holding it outlives the widget safely.
class PANELKIT_EXPORT LogReceiver final : public InfoPipe {
public:
    using MessageFunction = std::function<void(const LogMessage&)>;
    using ProgressFunction = std::function<void(double)>;

    LogReceiver(QObject* target, MessageFunction on_message, ProgressFunction on_progress = {});
    ~LogReceiver() override;

    void detach();
    bool isAttached() const;

    void addMessage(u32 id, const LogMessage& message) override;
    void setProgress(u32 id, double progress) override;
    double progress(u32 id) const override;

private:
    mutable std::mutex m_mutex;
    QObject* m_target;
    MessageFunction m_on_message;
    ProgressFunction m_on_progress;
    double m_progress = 1.0;
};

}  // namespace Kavro
