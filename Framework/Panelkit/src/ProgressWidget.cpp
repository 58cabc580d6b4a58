#include "Panelkit/ProgressWidget.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "Panelkit/LogReceiver.h"
#include "Panelkit/QtString.h"
#include "Plintor/LogManager.h"

namespace Kavro {

namespace {

constexpr int kSteps = 1000;

// The message: one line at most, elided at the right when the widget is narrower than the text;
// the whole text stays in the tooltip.
class OneLineLabel : public QLabel {
public:
    explicit OneLineLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setMessage(const QString& text) {
        setText(text);
        setToolTip(text);
    }

    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        // Rounded up, and a pixel more: elidedText cuts a text exactly as wide as the area.
        const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(line()))) + 1;
        return QSize(text + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
    }

    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("...")) + m.left() + m.right(),
                     sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(line(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }

private:
    // Line breaks of a log message would grow the line.
    QString line() const {
        QString one = text();
        one.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return one;
    }
};

}  // namespace

ProgressWidget::ProgressWidget(QWidget* parent) : QWidget(parent) {
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(6, 3, 6, 3);
    m_label = new OneLineLabel(this);
    m_label->setObjectName("progress_message");
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("progress_bar");
    m_bar->setRange(0, kSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // The bar gives way first: it takes what the message leaves, down to its minimum.
    m_bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_bar->setMinimumWidth(60);
    // The message takes the width of its text when there is room; the bar the rest.
    m_layout->addWidget(m_label, 0);
    m_layout->addWidget(m_bar, 1);
    m_receiver = std::make_shared<LogReceiver>(
        this, [this](const LogMessage& message) { showLogMessage(message); },
        [this](double progress) { showProgress(progress); });
    m_log = LogPtr(m_receiver);
}

ProgressWidget::~ProgressWidget() {
    m_receiver->detach();
    detachFromLog();
}

void ProgressWidget::setMessage(const TranslatedString& message) {
    static_cast<OneLineLabel*>(m_label)->setMessage(ToQString(message));
}

QString ProgressWidget::message() const {
    return m_label->text();
}

void ProgressWidget::setPercent(double fraction) {
    if (std::isnan(fraction)) {
        setToIndeterminateState(true);
        return;
    }
    m_percent = std::clamp(fraction, 0.0, 1.0);
    m_bar->setRange(0, kSteps);
    m_bar->setValue(static_cast<int>(std::lround(m_percent * kSteps)));
}

void ProgressWidget::setToIndeterminateState(bool indeterminate) {
    if (indeterminate) {
        m_percent = std::nan("");
        m_bar->setRange(0, 0);
    } else {
        setPercent(std::isnan(m_percent) ? 0.0 : m_percent);
    }
}

bool ProgressWidget::isIndeterminate() const {
    return m_bar->maximum() == 0;
}

void ProgressWidget::setHorizontal(bool horizontal) {
    m_horizontal = horizontal;
    m_layout->setDirection(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ProgressWidget::setHorizontalAnimated(bool horizontal, int) {
    // The switch is instant: the layouts around the widget animate its size.
    setHorizontal(horizontal);
}

bool ProgressWidget::attachToLog(const LogPtr& log) {
    detachFromLog();
    if (!LogManager::AddReceiver(log, m_receiver.get(), false)) {
        return false;
    }
    m_attached = log;
    return true;
}

void ProgressWidget::detachFromLog() {
    if (m_attached.hasSink()) {
        // Waits for a delivery in progress; afterwards the log no longer calls the receiver.
        LogManager::RemoveReceiver(m_attached, m_receiver.get());
        m_attached = LogPtr();
    }
}

void ProgressWidget::showLogMessage(const LogMessage& message) {
    if (m_show_log_messages) {
        static_cast<OneLineLabel*>(m_label)->setMessage(ToQString(StringView(message.message)));
    }
}

void ProgressWidget::showProgress(double progress) {
    setPercent(progress);
}

}  // namespace Kavro
