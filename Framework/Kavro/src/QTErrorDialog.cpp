/*
 * Records an error in the log, then shows it as a non-modal critical message box on the
 * user-interface thread. A process-wide counter tracks how many of these boxes exist. Each dialog
 * raises the counter when constructed and lowers it when destroyed, and it is destroyed when
 * closed.
 */
#include "Kavro/QTErrorDialog.h"

#include <QApplication>
#include <atomic>

#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/Exception.h"

namespace Kavro {

namespace {
// Dialogs constructed but not yet destroyed; atomic because the count is read through
// OpenDialogCount without any lock.
std::atomic<u32> g_open{0};
}

QTErrorDialog::QTErrorDialog(const QString& message, QWidget* parent)
    : QMessageBox(QMessageBox::Critical, tr("Error"), message, QMessageBox::Ok, parent) {
    // Closing destroys the dialog, which runs the destructor and lowers the count.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    ++g_open;
}

QTErrorDialog::~QTErrorDialog() {
    --g_open;
}

u32 QTErrorDialog::OpenDialogCount() {
    return g_open;
}

void QTErrorDialog::CreateErrorDialog(const Exception& error, const LogPtr& log) {
    CreateErrorDialog(error.message(), log);
}

void QTErrorDialog::CreateErrorDialog(const TranslatedString& message, const LogPtr& log) {
    log.addMessage(message, LogLevel::Error);
    const QString text = ToQString(message);
    // Widgets are made on the user-interface thread only.
    QTTools::RunOnUIThread([text] {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            return;  // no widgets in a headless run: the log has the message
        }
        auto* dialog = new QTErrorDialog(text, WidgetOptions::new_window_parent);
        dialog->show();
    });
}

}  // namespace Kavro
