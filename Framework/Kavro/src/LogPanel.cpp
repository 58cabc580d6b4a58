#include "Kavro/LogPanel.h"

#include <QPointer>
#include <QTime>
#include <mutex>

#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"

namespace Kavro {

class LogPanel::Sink final : public InfoPipe {
public:
    explicit Sink(LogPanel* panel) : m_panel(panel) {}

    void detach() {
        std::lock_guard lock(m_mutex);
        m_panel = nullptr;
    }
    void addMessage(u32, const LogMessage& message) override {
        std::lock_guard lock(m_mutex);
        if (!m_panel) {
            return;
        }
        QPointer<LogPanel> panel(m_panel);
        QTTools::PostToThread(m_panel, [panel, message] {
            if (panel) {
                panel->appendMessage(message);
            }
        });
    }
    void setProgress(u32, double progress) override {
        std::lock_guard lock(m_mutex);
        m_progress = progress;
        if (!m_panel) {
            return;
        }
        QPointer<LogPanel> panel(m_panel);
        QTTools::PostToThread(m_panel, [panel, progress] {
            if (panel) {
                emit panel->progressChanged(progress);
            }
        });
    }
    double progress(u32) const override {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }

private:
    mutable std::mutex m_mutex;
    LogPanel* m_panel;
    double m_progress = 1.0;
};

LogPanel::LogPanel(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("log_panel");
    setReadOnly(true);
    setMaximumBlockCount(2000);
    m_sink = std::make_shared<Sink>(this);
    m_log = LogPtr(m_sink);
}

LogPanel::~LogPanel() {
    m_sink->detach();
}

InfoPipe* LogPanel::sink() const {
    return m_sink.get();
}

void LogPanel::appendMessage(const LogMessage& message) {
    QString prefix;
    if (message.level >= LogLevel::Error) {
        prefix = tr("Error: ");
    } else if (message.level >= LogLevel::Warning) {
        prefix = tr("Warning: ");
    }
    appendPlainText(QTime::currentTime().toString("HH:mm:ss ") + prefix +
                    ToQString(StringView(message.message)));
}

}  // namespace Kavro
