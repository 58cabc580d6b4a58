#include "Panelkit/QCustomScrollArea.h"

#include <QEvent>

namespace Kavro {

QCustomScrollArea::QCustomScrollArea(QWidget* parent) : QScrollArea(parent) {
    viewport()->installEventFilter(this);
}

QCustomScrollArea::~QCustomScrollArea() = default;

void QCustomScrollArea::setMatchViewportWidth(bool match) {
    m_match_width = match;
    setHorizontalScrollBarPolicy(match ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (match) {
        fitContentWidth();
    } else if (QWidget* content = widget()) {
        content->setMinimumWidth(0);
        content->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void QCustomScrollArea::fitContentWidth() {
    QWidget* content = widget();
    if (!m_match_width || !content) {
        return;
    }
    const int width = viewport()->width();
    if (content->minimumWidth() != width || content->maximumWidth() != width) {
        content->setFixedWidth(width);
    }
}

bool QCustomScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) {
        fitContentWidth();
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace Kavro
