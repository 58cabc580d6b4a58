#pragma once

#include <QPlainTextEdit>
#include <memory>

#include "Kavro/KavroExport.h"
#include "Plintor/Log.h"

namespace Kavro {

class LogReceiver;

// A read-only list of log messages. Messages may come from any thread; they are shown on the
// user-interface thread. Keeps the last 2000 lines.
class KAVRO_EXPORT LogPanel : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogPanel(QWidget* parent = nullptr);
    ~LogPanel() override;

    // A handle whose messages appear here (also after the panel is gone: then they are dropped).
    LogPtr log() const { return m_log; }
    // The sink behind log(), to attach to named logs.
    InfoPipe* sink() const;

    void appendMessage(const LogMessage& message);

signals:
    void progressChanged(double progress);
    // Each message as it is shown, with its level.
    void messageShown(const QString& text, int level);

private:
    std::shared_ptr<LogReceiver> m_sink;
    LogPtr m_log;
};

}  // namespace Kavro
