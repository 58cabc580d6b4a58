#include "Panelkit/ProgressWidget.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "Panelkit/LogReceiver.h"
#include "Panelkit/QtString.h"
#include "Plintor/LogManager.h"

namespace Kavro {

namespace {
constexpr int kSteps = 1000;
}  // namespace

ProgressWidget::ProgressWidget(QWidget* parent) : QWidget(parent) {
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(6, 3, 6, 3);
    m_label = new QLabel(this);
    m_label->setObjectName("progress_message");
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("progress_bar");
    m_bar->setRange(0, kSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_layout->addWidget(m_label, 1);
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
    m_label->setText(ToQString(message));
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
        m_label->setText(ToQString(StringView(message.message)));
    }
}

void ProgressWidget::showProgress(double progress) {
    setPercent(progress);
}

}  // namespace Kavro
