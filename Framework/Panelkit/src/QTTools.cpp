#include "Panelkit/QTTools.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace Kavro {

namespace {

std::mutex g_log_mutex;
LogPtr g_log;

}  // namespace

void QTTools::PostToThread(QObject* context, std::function<void()>&& function) {
    if (!context || !function) {
        return;
    }
    QMetaObject::invokeMethod(
        context, [f = std::move(function)]() { f(); }, Qt::QueuedConnection);
}

bool QTTools::IsUIThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QTTools::RunOnUIThread(std::function<void()>&& function) {
    if (!function) {
        return;
    }
    if (IsUIThread()) {
        function();
        return;
    }
    PostToThread(QCoreApplication::instance(), std::move(function));
}

namespace {

constexpr int kDialogGap = 8;

// The size a dialog shows at: the size its code gave it (resize), else its preferred size; never
// below what its layout needs.
QSize DialogSize(QWidget* dialog) {
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
    }
    if (!dialog->testAttribute(Qt::WA_Resized)) {
        dialog->adjustSize();
    }
    return dialog->size().expandedTo(dialog->minimumSize());
}

// The window decoration around the client area, as the owner's window shows it (none before a
// window manager has framed it).
QMargins FrameMargins(const QWidget* window) {
    if (!window || !window->isVisible()) {
        return {};
    }
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// Beside `owner` (right, else left) when the frame fits there in `area`; else centred on it.
QRect PlaceBeside(const QRect& owner, QSize frame, const QRect& area) {
    QRect placed(QPoint(owner.right() + 1 + kDialogGap, owner.top()), frame);
    if (placed.right() <= area.right()) {
        return placed;
    }
    placed.moveLeft(owner.left() - kDialogGap - frame.width());
    if (placed.left() >= area.left()) {
        return placed;
    }
    placed.moveCenter(owner.center());
    return placed;
}

}  // namespace

void QTTools::ShowDialog(QWidget* dialog, const PopupInfo& origin, const PopupInfo& placement) {
    if (!dialog) {
        return;
    }
    if (!dialog->isWindow()) {
        // A dialog with a Qt parent keeps it, so it closes with its owner; another one belongs
        // to the origin's window.
        QWidget* owner = dialog->parentWidget();
        if (!owner && origin.origin) {
            owner = origin.origin->window();
        }
        dialog->setParent(owner, Qt::Dialog);
    }
    dialog->setWindowModality(origin.modal || placement.modal ? Qt::ApplicationModal
                                                              : Qt::NonModal);
    QWidget* anchor = placement.origin ? placement.origin.data() : origin.origin.data();
    const QWidget* owner = anchor ? anchor->window() : nullptr;
    QScreen* screen = ScreenForWidget(anchor);
    // Placement works on the outer frame; the dialog is framed like its owner.
    const QMargins margins = FrameMargins(owner);
    QRect frame(QPoint(0, 0), DialogSize(dialog).grownBy(margins));
    if (owner && (origin.place_beside_origin || placement.place_beside_origin)) {
        // Beside the origin widget itself: a docked origin sits inside a large window.
        const QRect beside = anchor->isWindow()
                                 ? anchor->frameGeometry()
                                 : QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        frame = PlaceBeside(beside, frame.size(),
                            screen ? screen->availableGeometry() : owner->frameGeometry());
    } else if (owner) {
        frame.moveCenter(owner->frameGeometry().center());
    } else if (screen) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    if (screen && (origin.keep_on_screen || placement.keep_on_screen)) {
        frame = KeepInside(frame, screen->availableGeometry());
    }
    dialog->setGeometry(frame.marginsRemoved(margins));
    dialog->show();
    if (dialog->isMinimized()) {
        dialog->showNormal();
    }
    dialog->raise();
    dialog->activateWindow();
}

QRect QTTools::KeepInside(QRect frame, const QRect& area) {
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    return frame;
}

void QTTools::HideDialog(QWidget* dialog, const PopupInfo&) {
    if (dialog) {
        dialog->hide();
    }
}

QScreen* QTTools::ScreenForWidget(const QWidget* widget) {
    if (widget) {
        if (QScreen* screen = widget->screen()) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

void QTTools::MultiplyFontSize(QFont& font, double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) {
        return;
    }
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * factor));
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
    }
}

LogPtr QTTools::log() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

void QTTools::SetLog(const LogPtr& log) {
    std::lock_guard lock(g_log_mutex);
    g_log = log;
}

}  // namespace Kavro
