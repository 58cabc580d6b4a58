/*
 * Scroll area that can pin its content to the viewport width, leaving only vertical scrolling.
 * Resize events of the viewport, seen through the filter installed in the constructor, fix the
 * content's width to the viewport. Layout requests from the content that reach the filter refresh
 * the area's geometry, so its minimum width follows the content.
 */
#include "Panelkit/QCustomScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>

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
        // Undoes the fixed width set by fitContentWidth so the content sizes freely again.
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
    // Skips setFixedWidth when the width already matches, so an unchanged width causes no new
    // layout.
    if (content->minimumWidth() != width || content->maximumWidth() != width) {
        content->setFixedWidth(width);
    }
}

QSize QCustomScrollArea::minimumSizeHint() const {
    QSize hint = QScrollArea::minimumSizeHint();
    const QWidget* content = widget();
    if (!m_match_width || !content) {
        return hint;
    }
    // The content's minimum plus both frame sides and the vertical scroll bar unless it is always
    // off; for example, 200 + 2×1 + 15 = 217, so the pinned content is never squeezed below its
    // minimum.
    int width = content->minimumSizeHint().width() + 2 * frameWidth();
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        width += verticalScrollBar()->sizeHint().width();
    }
    hint.setWidth(std::max(hint.width(), width));
    return hint;
}

bool QCustomScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) {
        fitContentWidth();
    } else if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    // The event always passes on to QScrollArea; nothing is filtered out.
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace Kavro
