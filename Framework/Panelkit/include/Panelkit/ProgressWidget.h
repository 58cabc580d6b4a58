#pragma once

#include <QWidget>
#include <memory>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/Log.h"
#include "Plintor/TranslatedString.h"

class QBoxLayout;
class QLabel;
class QProgressBar;

namespace Kavro {

class LogReceiver;

// A status line: a message and a progress bar, side by side or stacked. It can receive a log:
// messages and progress sent from any thread appear here on the user-interface thread.
class PANELKIT_EXPORT ProgressWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWidget(QWidget* parent = nullptr);
    // Detaches from the log it receives.
    ~ProgressWidget() override;

    void setMessage(const TranslatedString& message);
    QString message() const;

    // NaN: indeterminate (a busy bar); otherwise a fraction, 1.0 = 100 %, clamped to [0, 1].
    void setPercent(double fraction);
    double percent() const { return m_percent; }
    void setToIndeterminateState(bool indeterminate = true);
    bool isIndeterminate() const;

    // Message beside the bar (true) or above it (false).
    void setHorizontal(bool horizontal);
    void setHorizontalAnimated(bool horizontal, int duration_ms);
    bool isHorizontal() const { return m_horizontal; }

    // Log messages replace the message text.
    void setShowLogMessage(bool show) { m_show_log_messages = show; }
    bool showLogMessage() const { return m_show_log_messages; }

    // Receives the named log behind `log` (see LogManager) until detachFromLog or destruction;
    // false when `log` is not a named log. A widget receives one log at a time.
    bool attachToLog(const LogPtr& log);
    void detachFromLog();
    bool isAttachedToLog() const { return m_attached.hasSink(); }
    // A handle whose messages and progress appear here.
    LogPtr log() const { return m_log; }

private:
    void showLogMessage(const LogMessage& message);
    void showProgress(double progress);

    QBoxLayout* m_layout;
    QLabel* m_label;
    QProgressBar* m_bar;
    double m_percent = 0.0;
    bool m_horizontal = true;
    bool m_show_log_messages = false;
    std::shared_ptr<LogReceiver> m_receiver;
    LogPtr m_log;
    LogPtr m_attached;
};

}  // namespace Kavro
