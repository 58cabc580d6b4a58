/*
 * Drives the main window's Save As through the real file dialog, as a user would. It finds the
 * ribbon button whose icon is "document-save-as", starts a 20 ms timer that acts on whichever
 * modal widget is up, and clicks the button. The timer answers replace questions as `questions`
 * asks and records their text, types the path into the file dialog once, and cancels the dialog
 * after a declined question. After the click it waits until the window has no pending jobs and
 * returns the log lines added since the click, or nothing when the button is missing or the dialog
 * never took the name.
 */
#include "TestSupport/SaveAsDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Kavro/KavroRibbon.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "TestSupport/EventPump.h"

namespace Kavro::Test {

std::optional<QStringList> SaveAsThroughFileDialog(
    MainWindow& window, const std::filesystem::path& path,
    const std::function<void(QComboBox& types)>& choose_type, ReplaceQuestions* questions) {
    Button* save_as = nullptr;
    for (Button* button : window.ribbon()->generalHomeGroup()->buttons()) {
        // The last matching button wins if several match.
        save_as = button->iconName().view() == "document-save-as" ? button : save_as;
    }
    if (!save_as) {
        return std::nullopt;
    }
    bool answered = false;
    bool declined = false;
    int waited = 0;
    QTimer poll;
    // The timer's ticks are handled by the event loop that the click below runs while the dialog
    // is open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* question = qobject_cast<QMessageBox*>(modal)) {
            // Without `questions` every question is answered Yes.
            const bool replace = !questions || questions->replace;
            QAbstractButton* answer =
                question->button(replace ? QMessageBox::Yes : QMessageBox::No);
            // Only message boxes with a Yes button count as questions; any other message box is
            // left alone on every tick.
            if (answer && question->button(QMessageBox::Yes)) {
                if (questions) {
                    questions->asked << question->text();
                }
                declined = !replace;
                QTest::mouseClick(answer, Qt::LeftButton);
            }
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            return;
        }
        // No to its question keeps the dialog open: the user cancels it.
        if (declined) {
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            if (QAbstractButton* cancel =
                    buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr) {
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else {
                ADD_FAILURE() << "no Cancel button in the file dialog";
                dialog->reject();
            }
            return;
        }
        // 500 ticks of 20 ms give the file dialog about 10 seconds to close; ticks spent on
        // questions are not counted.
        if (++waited == 500) {
            ADD_FAILURE() << "the dialog did not take the name: "
                          << dialog->selectedFiles().join(' ').toStdString();
            dialog->reject();
            return;
        }
        // Typed into once it is the active window, as a user's keys reach it.
        if (answered || QApplication::activeWindow() != dialog) {
            return;
        }
        answered = true;
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!types || !name) {
            ADD_FAILURE() << "not the file dialog's own widgets";
            dialog->reject();
            return;
        }
        types->setFocus();
        choose_type(*types);
        name->setFocus();
        // Ctrl+A selects any text already in the field, so the typed path replaces it instead of
        // being appended.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QString::fromStdString(path.string()));
        // The list of completions the name field may show goes with Escape.
        for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) {
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        }
        // Pressed after this poll returns: a question about replacing a file then finds the
        // poll running to answer it.
        QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
    });
    poll.start(20);
    const QString before = window.logPanel()->toPlainText();
    // Lines are counted as in split('\n'): a log "a\nb" has 2, so mid(2) on the later log
    // "a\nb\nsaved" returns only "saved".
    const int log_lines = before.isEmpty() ? 0 : int(before.count('\n')) + 1;
    QTest::mouseClick(save_as, Qt::LeftButton);
    // The timer stops as soon as the click returns, so everything it does must happen while the
    // click is still running.
    poll.stop();
    // Saving may continue in jobs after the dialog closes, and the log is read only once they are
    // done.
    PumpUntil([&] { return window.pendingJobs() == 0; });
    if (!answered) {
        return std::nullopt;
    }
    return window.logPanel()->toPlainText().split('\n').mid(log_lines);
}

}  // namespace Kavro::Test
