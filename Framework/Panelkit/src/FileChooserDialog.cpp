/*
 * Shows a non-native QFileDialog to open one or several files, pick a folder or save. The chosen
 * paths are stored in m_selected and announced through onFileChosenSignal. A process-wide answer
 * hook, guarded by a mutex, can stand in for the window: autoShowDialog then takes the hook's
 * answer and delivers it later on this object's thread. At most one window belongs to an object at
 * a time, and the folder of the last accepted choice is used as the next starting folder.
 */
#include "Panelkit/FileChooserDialog.h"

#include <QFileDialog>
#include <mutex>

#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"

namespace Kavro {

namespace {

// The hook may be set and read from different threads, so every access goes through this mutex.
std::mutex g_hook_mutex;
FileChooserDialog::AnswerHook g_answer_hook;

// Returns a copy so the hook runs without the lock held.
FileChooserDialog::AnswerHook CurrentHook() {
    std::lock_guard lock(g_hook_mutex);
    return g_answer_hook;
}

}  // namespace

void FileChooserDialog::SetAnswerHook(AnswerHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_answer_hook = std::move(hook);
}

FileChooserDialog::FileChooserDialog(u8 mode, QWidget* parent)
    : QObject(parent), m_mode(mode), m_parent(parent) {}

FileChooserDialog::~FileChooserDialog() {
    // The window deletes itself on close, after which the guarded pointer reads null and nothing
    // is deleted twice.
    delete m_window.data();
}

void FileChooserDialog::setOptions(const Buffer<FileFormat>& formats, bool exclusive) {
    m_formats = formats;
    m_exclusive = exclusive;
}

void FileChooserDialog::setCurrentFileName(StringView name) {
    m_file_name = name;
}

QStringList FileChooserDialog::nameFilters() const {
    QStringList filters;
    for (const FileFormat& format : m_formats) {
        QString extension = ToQString(format.extension);
        if (extension.startsWith('.')) {
            extension.remove(0, 1);
        }
        filters << QStringLiteral("%1 (*.%2)").arg(ToQString(format.name), extension);
    }
    // An exclusive list with no formats would leave no filter at all, so "All Files" is added then
    // too.
    if (!m_exclusive || filters.isEmpty()) {
        filters << QObject::tr("All Files (*)");
    }
    return filters;
}

void FileChooserDialog::deliver(const Buffer<String>& paths) {
    m_selected.clear();
    for (const String& path : paths) {
        // Empty paths are skipped; the signal fires even when nothing is left, which is how a
        // cancel reaches listeners.
        if (!path.empty()) {
            m_selected.push_back(File(path));
        }
    }
    emit onFileChosenSignal();
}

void FileChooserDialog::autoShowDialog(const PopupInfo& info) {
    if (AnswerHook hook = CurrentHook()) {
        Buffer<String> answer = hook(*this);
        QPointer<FileChooserDialog> self(this);
        // Posting rather than calling makes the answer arrive after autoShowDialog returns, as it
        // would with a real window.
        QTTools::PostToThread(this, [self, answer] {
            if (self) {
                self->deliver(answer);
            }
        });
        return;
    }
    delete m_window.data();
    // The popup's origin widget wins over the parent given at construction; the dialog belongs to
    // that widget's top-level window.
    QWidget* parent = info.origin ? info.origin.data() : m_parent.data();
    auto* window = new QFileDialog(parent ? parent->window() : nullptr);
    m_window = window;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setOption(QFileDialog::DontUseNativeDialog, true);
    window->setNameFilters(nameFilters());
    switch (m_mode) {
        case e_save:
            window->setAcceptMode(QFileDialog::AcceptSave);
            window->setFileMode(QFileDialog::AnyFile);
            if (!m_formats.empty()) {
                QString suffix = ToQString(m_formats[0].extension);
                // The first format's extension gives the default suffix without its dot: ".txt"
                // becomes "txt".
                window->setDefaultSuffix(suffix.startsWith('.') ? suffix.mid(1) : suffix);
            }
            break;
        case e_open_multiple:
            window->setFileMode(QFileDialog::ExistingFiles);
            break;
        case e_folder:
            window->setFileMode(QFileDialog::Directory);
            break;
        default:
            window->setFileMode(QFileDialog::ExistingFile);
            break;
    }
    if (!m_directory.path().empty()) {
        window->setDirectory(ToQString(m_directory.path()));
    }
    if (!m_file_name.empty()) {
        window->selectFile(ToQString(m_file_name));
    }
    // Even a non-modal request blocks the parent window.
    window->setWindowModality(info.modal ? Qt::ApplicationModal : Qt::WindowModal);
    QPointer<FileChooserDialog> self(this);
    connect(window, &QFileDialog::finished, this, [self, window](int result) {
        if (!self) {
            return;
        }
        Buffer<String> paths;
        if (result == QDialog::Accepted) {
            for (const QString& path : window->selectedFiles()) {
                paths.push_back(FromQString(path));
            }
            if (!paths.empty()) {
                // The folder is remembered only when at least one path was accepted.
                self->m_directory = File(FromQString(window->directory().absolutePath()));
            }
        }
        self->deliver(paths);
    });
    window->open();
}

}  // namespace Kavro
