#pragma once

#include <QFont>
#include <QObject>
#include <QRect>
#include <functional>

#include "Panelkit/PanelkitExport.h"
#include "Panelkit/PopupInfo.h"
#include "Plintor/Log.h"

class QScreen;
class QWidget;

namespace Kavro {

// Small helpers for Qt widgets and threads.
class PANELKIT_EXPORT QTTools {
public:
    // Queues `function` to run on the thread of `context`. Never blocks and never runs it at once,
    // not even on that thread; nothing runs when `context` is null or destroyed before delivery.
    static void PostToThread(QObject* context, std::function<void()>&& function);
    // Runs `function` now when called on the user-interface thread, else posts it there.
    static void RunOnUIThread(std::function<void()>&& function);
    static bool IsUIThread();

    // Shows `dialog` as a window of its own, placed by `origin` (and `placement`), and raises it.
    static void ShowDialog(QWidget* dialog, const PopupInfo& origin,
                           const PopupInfo& placement = PopupInfo());
    // Hides a dialog shown with ShowDialog.
    static void HideDialog(QWidget* dialog, const PopupInfo& info = PopupInfo());

    // `frame` shrunk and moved so that it lies fully inside `area`.
    static QRect KeepInside(QRect frame, const QRect& area);

    // The screen that shows `widget`; the primary screen when it has none (or for null).
    static QScreen* ScreenForWidget(const QWidget* widget);
    // Scales the font's point (or pixel) size by `factor`; sizes stay at least 1.
    static void MultiplyFontSize(QFont& font, double factor);

    // The user-interface log: messages of the widgets for the user. Empty until the shell sets it.
    static LogPtr log();
    static void SetLog(const LogPtr& log);
};

}  // namespace Kavro
