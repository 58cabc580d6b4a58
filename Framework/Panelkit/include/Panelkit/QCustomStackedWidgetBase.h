#pragma once

#include <QStackedWidget>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// Directions a page slides in from.
enum class StackAnimationDirection : int {
    e_left_to_right = 0,
    e_right_to_left = 1,
    e_top_to_bottom = 2,
    e_bottom_to_top = 3,
    e_automatic = 4,  // from the side of the page's index relative to the current one
};

// A stacked widget whose pages slide in. Sliding is instant while the widget is not on screen or
// WidgetOptions::animation_scale is 0 or less.
class PANELKIT_EXPORT QCustomStackedWidgetBase : public QStackedWidget {
    Q_OBJECT
public:
    explicit QCustomStackedWidgetBase(QWidget* parent = nullptr);
    ~QCustomStackedWidgetBase() override;

    // Makes `widget` (a page of this stack) current, sliding it in from `direction`
    // (a StackAnimationDirection value). `wrap`: automatic direction wraps around the ends.
    void slideInWgt(QWidget* widget, int direction, bool wrap = false);
    bool isAnimating() const { return m_animating; }

private:
    bool m_animating = false;
};

using QCustomStackedWidget = QCustomStackedWidgetBase;

}  // namespace Kavro
