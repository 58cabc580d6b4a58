#pragma once

#include <QPointer>
#include <QWidget>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/ApplicationOption.h"

namespace Kavro {

// The widget kit's user options. They hold their defaults until RegisterOptions() adds them to
// the user options (the shell does that at start-up, after the settings folder is known).
class PANELKIT_EXPORT WidgetOptions {
public:
    // 0: editors docked in the main window; 1: compact; 2: editors in windows of their own.
    static ApplicationOption<u8> widget_mode;
    // Speed factor of widget animations; 0 or less turns them off.
    static ApplicationOption<double> animation_scale;
    // Larger targets for touch screens.
    static ApplicationOption<bool> touch_optimized;
    // The parent of windows that editors pop out into (the main window while it exists).
    static QPointer<QWidget> new_window_parent;

    static bool IsTouchOptimized() { return touch_optimized.value(); }
    // Adds the options to ApplicationOptions::UserOptions() under "Interface" (once).
    static void RegisterOptions();
};

}  // namespace Kavro
