/*
 * Stacked widget that changes pages with a slide. The old page moves out while the new one moves
 * in from the opposite side, both over the same duration, and the current index changes only when
 * the animation ends. While a slide runs, m_animating makes further requests switch at once
 * without animating.
 */
#include "Panelkit/QCustomStackedWidgetBase.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "Panelkit/WidgetOptions.h"

namespace Kavro {

QCustomStackedWidgetBase::QCustomStackedWidgetBase(QWidget* parent) : QStackedWidget(parent) {}

QCustomStackedWidgetBase::~QCustomStackedWidgetBase() = default;

void QCustomStackedWidgetBase::slideInWgt(QWidget* widget, int direction, bool wrap) {
    const int next = indexOf(widget);
    const int now = currentIndex();
    if (next < 0 || next == now) {
        return;
    }
    const double scale = WidgetOptions::animation_scale.value();
    // No slide when animation is off (scale 0 or less), the widget is hidden, no page is current
    // or a slide is already running.
    if (m_animating || scale <= 0 || !isVisible() || now < 0) {
        setCurrentIndex(next);
        return;
    }
    auto dir = static_cast<StackAnimationDirection>(direction);
    if (dir == StackAnimationDirection::e_automatic) {
        // With wrap, forward is the shorter way round: with 5 pages, going from 4 to 1 gives (1 −
        // 4 + 5) % 5 = 2 ≤ 2, so it slides forward.
        const bool forward = wrap ? (next - now + count()) % count() <= count() / 2 : next > now;
        dir = forward ? StackAnimationDirection::e_right_to_left
                      : StackAnimationDirection::e_left_to_right;
    }
    const int w = frameRect().width();
    const int h = frameRect().height();
    QPoint offset;
    switch (dir) {
        case StackAnimationDirection::e_left_to_right:
            // The offset is where the new page starts relative to the old page's place; the old
            // page moves by the opposite amount.
            offset = QPoint(-w, 0);
            break;
        case StackAnimationDirection::e_right_to_left:
            offset = QPoint(w, 0);
            break;
        case StackAnimationDirection::e_top_to_bottom:
            offset = QPoint(0, -h);
            break;
        default:
            offset = QPoint(0, h);
            break;
    }
    QWidget* old_page = currentWidget();
    widget->setGeometry(0, 0, w, h);
    const QPoint home = old_page->pos();
    widget->move(home + offset);
    widget->show();
    // Raised so the incoming page paints above the old one while both are visible.
    widget->raise();
    m_animating = true;
    auto* group = new QParallelAnimationGroup(this);
    // 250 ms scaled: for example, a scale of 0.5 gives 125 ms.
    const int duration = int(250 * scale);
    auto add = [&](QWidget* target, QPoint from, QPoint to) {
        auto* animation = new QPropertyAnimation(target, "pos");
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    };
    add(old_page, home, home - offset);
    add(widget, home + offset, home);
    // The index changes only after the slide. The old page is then hidden and moved back to its
    // place so it is in position when shown again.
    connect(group, &QParallelAnimationGroup::finished, this, [this, next, old_page, home] {
        setCurrentIndex(next);
        old_page->hide();
        old_page->move(home);
        m_animating = false;
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace Kavro
