#pragma once

#include "Panelkit/PanelkitExport.h"

class QWidget;

namespace Kavro {

// Shows or hides a widget by animating its height (vertical) or width from nothing to its size
// hint or back. The last call on a widget wins: it stops an animation still running on it. The
// change is instant when WidgetOptions::animation_scale is 0 or less, or when the widget is not
// on screen (its window is hidden).
class PANELKIT_EXPORT ResizeVisibleAnimation {
public:
    // `size`: the extent to grow to; -1 takes the widget's size hint. `duration_ms`: 0 or less
    // takes the default of 250 ms; either is multiplied by the animation scale.
    static void run(QWidget* widget, bool visible, bool vertical, int size, int duration_ms);
    // True while an animation runs on `widget`.
    static bool isRunning(const QWidget* widget);

    static constexpr int kDefaultDurationMs = 250;
};

}  // namespace Kavro
