/*
 * Shows or hides a widget by animating its maximum height or width from its current size to the
 * target size. A widget has at most one such animation, found again by its object name among the
 * widget's direct children. run first deletes any earlier animation. It skips the animation when
 * the global animation scale is not positive and finite, when the window is not shown, or when the
 * widget is already in the wanted state. In every case it lifts the maximum-size limits once done.
 * isRunning reports whether such a child exists.
 */
#include "Panelkit/ResizeVisibleAnimation.h"

#include <QPropertyAnimation>
#include <QWidget>
#include <cmath>

#include "Panelkit/WidgetOptions.h"

namespace Kavro {

namespace {

// Object name that marks the live animation. It is cleared before an animation is discarded, so a
// finished or deleted one is not found as running.
constexpr const char* kAnimationName = "kavro_resize_visible_animation";

QPropertyAnimation* RunningAnimation(const QWidget* widget) {
    return widget->findChild<QPropertyAnimation*>(kAnimationName, Qt::FindDirectChildrenOnly);
}

// Ends any resize state: both maximum sizes go back to the unlimited QWIDGETSIZE_MAX, then the
// widget takes its final visibility.
void Finish(QWidget* widget, bool visible) {
    widget->setMaximumHeight(QWIDGETSIZE_MAX);
    widget->setMaximumWidth(QWIDGETSIZE_MAX);
    widget->setVisible(visible);
}

}  // namespace

bool ResizeVisibleAnimation::isRunning(const QWidget* widget) {
    return widget && RunningAnimation(widget);
}

void ResizeVisibleAnimation::run(QWidget* widget, bool visible, bool vertical, int size,
                                 int duration_ms) {
    if (!widget) {
        return;
    }
    // The earlier animation is disconnected and deleted at once, so none of its handlers runs
    // later against this widget.
    if (QPropertyAnimation* previous = RunningAnimation(widget)) {
        previous->setObjectName(QString());
        previous->disconnect();
        previous->stop();
        delete previous;
    }
    const double scale = WidgetOptions::animation_scale.value();
    const bool on_screen = widget->window()->isVisible();
    if (!(scale > 0.0) || !std::isfinite(scale) || !on_screen) {
        Finish(widget, visible);
        return;
    }
    // Already in the wanted state (shown and asked to show, or hidden and asked to hide), so only
    // the limits are reset.
    if (visible == !widget->isHidden()) {
        Finish(widget, visible);
        return;
    }
    const QByteArray property = vertical ? "maximumHeight" : "maximumWidth";
    // A negative size means the size hint along the animated axis.
    const int full =
        size >= 0 ? size : (vertical ? widget->sizeHint().height() : widget->sizeHint().width());
    // A widget that is not visible starts from 0, so showing it grows it from nothing.
    const int current = widget->isVisible() ? (vertical ? widget->height() : widget->width()) : 0;
    auto* animation = new QPropertyAnimation(widget, property, widget);
    animation->setObjectName(kAnimationName);
    // Example: duration_ms 200 at scale 1.5 gives lround(300) = 300 ms. A duration_ms of 0 or less
    // uses kDefaultDurationMs.
    animation->setDuration(static_cast<int>(
        std::lround((duration_ms > 0 ? duration_ms : kDefaultDurationMs) * scale)));
    animation->setStartValue(current);
    animation->setEndValue(visible ? std::max(full, 0) : 0);
    // The limit is pinned to the start value before showing, so the widget first appears at the
    // start size and not at full size.
    if (visible) {
        widget->setProperty(property, current);
        widget->setVisible(true);
    }
    QObject::connect(animation, &QPropertyAnimation::finished, widget,
                     [widget, animation, visible] {
                         animation->setObjectName(QString());
                         Finish(widget, visible);
                         animation->deleteLater();
                     });
    animation->start();
}

}  // namespace Kavro
