/*
 * A read-only text panel for log messages. The constructor builds a LogReceiver whose callbacks
 * pass each message to appendMessage, which stamps it with the time and a severity prefix, and
 * pass progress on as a signal.
 */
#include "Kavro/LogPanel.h"

#include <QTime>

#include "Panelkit/LogReceiver.h"
#include "Panelkit/QtString.h"

namespace Kavro {

LogPanel::LogPanel(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("log_panel");
    setReadOnly(true);
    // Only the last 2000 lines are kept; older ones drop off the top.
    setMaximumBlockCount(2000);
    m_sink = std::make_shared<LogReceiver>(
        this, [this](const LogMessage& message) { appendMessage(message); },
        [this](double progress) { emit progressChanged(progress); });
    m_log = LogPtr(m_sink);
}

LogPanel::~LogPanel() {
    // The shared receiver is also held by m_log and by any log it was added to, so it can outlive
    // this panel, whose `this` its callbacks capture.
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
    const QString text = ToQString(StringView(message.message));
    appendPlainText(QTime::currentTime().toString("HH:mm:ss ") + prefix + text);
    emit messageShown(text, message.level);
}

}  // namespace Kavro
