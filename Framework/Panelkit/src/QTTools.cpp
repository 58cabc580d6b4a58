#include "Panelkit/QTTools.h"

#include <QApplication>
#include <QGuiApplication>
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
    dialog->adjustSize();
    QWidget* anchor = placement.origin ? placement.origin.data() : origin.origin.data();
    QScreen* screen = ScreenForWidget(anchor);
    QRect frame(QPoint(0, 0), dialog->size());
    if (anchor && (origin.place_beside_origin || placement.place_beside_origin)) {
        frame.moveTopLeft(anchor->mapToGlobal(QPoint(0, anchor->height())));
    } else if (anchor) {
        const QWidget* window = anchor->window();
        frame.moveCenter(window->mapToGlobal(window->rect().center()));
    } else if (screen) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    if (screen && (origin.keep_on_screen || placement.keep_on_screen)) {
        const QRect area = screen->availableGeometry();
        frame.setWidth(std::min(frame.width(), area.width()));
        frame.setHeight(std::min(frame.height(), area.height()));
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    }
    dialog->setGeometry(frame);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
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
