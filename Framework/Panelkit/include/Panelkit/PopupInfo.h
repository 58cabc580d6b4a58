#pragma once

#include <QPointer>
#include <QWidget>

namespace Kavro {

// Where and how a dialog pops up: the widget it comes from and a few placement options.
struct PopupInfo {
    PopupInfo() = default;
    explicit PopupInfo(QWidget* origin_widget) : origin(origin_widget) {}

    QPointer<QWidget> origin;          // the widget the popup comes from; may be gone
    bool place_beside_origin = false;  // next to the origin rather than centred on its window
    bool keep_on_screen = true;        // move the popup fully onto the origin's screen
    bool modal = false;                // block input to the other windows
    bool touch_optimized = false;      // larger spacing for touch screens
};

}  // namespace Kavro
