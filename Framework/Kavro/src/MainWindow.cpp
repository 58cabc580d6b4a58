/*
 * Builds the application's main window: a ribbon with file and edit buttons, a central 3D viewport
 * (or a notice when OpenGL is missing), and docks for the scene tree, a scrolling properties area
 * and the log. Opening and saving are jobs handed to ThreadFunctions, or run inline when that is
 * refused. Each job ends by posting back to the application's thread, where jobStarted and
 * jobEnded count pending jobs for the busy bar. A successful save stores the history state and
 * untracked-change count taken when it started, and hasUnsavedChanges compares the lookup against
 * them on close. The dock layout is saved to WindowOptions on close and restored in the
 * constructor, with the side option overriding where the scene and properties docks sit.
 */
#include "Kavro/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QThread>
#include <algorithm>

#include "DeleteModelsCommand.h"
#include "Filegate/FactoryParameters.h"
#include "Filegate/IOFactory.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/LogPanel.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/SceneTreeWidget.h"
#include "Kavro/ViewportWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/QTResourceListener.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/File.h"
#include "Plintor/LogManager.h"
#include "Plintor/ThreadFunctions.h"

namespace Kavro {

namespace {

// The errors a reader or writer gave, one a line, for an error box.
String Lines(const std::vector<String>& errors) {
    String lines;
    for (const String& error : errors) {
        // A separator goes before every error but the first: {"a", "b"} gives "a\nb" with no
        // trailing newline. An empty list gives an empty string, which callers test to choose
        // their fallback message.
        lines.append(lines.empty() ? "" : "\n");
        lines.append(error);
    }
    return lines;
}

// "stl" for ".stl": a format's extension as a file dialog's default suffix.
QString SuffixOf(const FileFormat& format) {
    const QString extension = ToQString(StringView(format.extension));
    // An extension stored without a dot is returned as it is.
    return extension.startsWith('.') ? extension.mid(1) : extension;
}

// "STL File (*.stl)": one format's entry of a file dialog's filter.
QString FilterEntry(const FileFormat& format) {
    QString extension = ToQString(StringView(format.extension));
    // Formats may store the extension with or without the dot; both give the same pattern here.
    if (!extension.startsWith('.')) {
        extension.prepend('.');
    }
    return ToQString(format.name) + " (*" + extension + ")";
}

// "STL File (*.stl);;..." from the enabled formats, plus one entry with every extension.
QString FilterText(bool read) {
    QStringList filters;
    QStringList all;
    for (const FileFormat& format : IOFactory::AllFormats(read)) {
        QString extension = ToQString(StringView(format.extension));
        if (!extension.startsWith('.')) {
            extension.prepend('.');
        }
        const QString pattern = "*" + extension;
        filters << FilterEntry(format);
        // Two formats sharing an extension each keep their own entry, but the combined entry lists
        // the pattern once.
        if (!all.contains(pattern)) {
            all << pattern;
        }
    }
    // Only the open dialog gets the combined entry, placed first; a save needs one concrete
    // format. With no formats at all the filter text is empty.
    if (read && !all.isEmpty()) {
        filters.prepend(QObject::tr("All supported files") + " (" + all.join(' ') + ")");
    }
    return filters.join(";;");
}

// Whether `path` may be written: yes when no file is there, else the user's answer.
bool MayReplace(QWidget* parent, const QString& path) {
    const QFileInfo info(path);
    // A path naming a directory is not asked about.
    if (!info.exists() || info.isDir()) {
        return true;
    }
    // No is the default button, so pressing Enter keeps the file.
    return QMessageBox::warning(parent, MainWindow::tr("Save As"),
                                MainWindow::tr("%1 already exists.\nDo you want to replace it?")
                                    .arg(QDir::toNativeSeparators(path)),
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

MainWindow::MainWindow(QTModelManager* models, QTWindowManager* windows, QWidget* parent)
    : QMainWindow(parent), m_models(models), m_windows(windows) {
    setObjectName("main_window");
    setWindowTitle("Kavro Orlix");
    // Within the screen; its frame is counted once the window is shown (keepFrameOnScreen).
    QSize size(1280, 800);
    // primaryScreen can be null when no screen is attached; the fixed size is then used as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setAcceptDrops(true);

    m_ribbon = new KavroRibbon(this);
    setMenuWidget(m_ribbon);
    // Without OpenGL m_viewport is never set, and Frame All, the refresh connection and the open
    // job all check it before use.
    if (ViewportWidget::IsSupported()) {
        m_viewport = new ViewportWidget(models, this);
        setCentralWidget(m_viewport);
    } else {
        auto* placeholder = new QLabel(tr("The 3D view needs OpenGL, which this display does not "
                                          "offer."),
                                       this);
        placeholder->setObjectName("viewport_unavailable");
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setWordWrap(true);
        setCentralWidget(placeholder);
    }

    m_tree = new SceneTreeWidget(models, this);
    m_tree_dock = new QDockWidget(tr("Scene"), this);
    m_tree_dock->setObjectName("scene_dock");
    m_tree_dock->setWidget(m_tree);
    m_properties_dock = new QDockWidget(tr("Properties"), this);
    m_properties_dock->setObjectName("properties_dock");
    // The properties scroll when the window is low, so they never set its height.
    m_properties_scroll = new QScrollArea(m_properties_dock);
    m_properties_scroll->setObjectName("properties_scroll");
    m_properties_scroll->setWidgetResizable(true);
    m_properties_scroll->setFrameShape(QFrame::NoFrame);
    m_properties_scroll->setMinimumHeight(kPropertiesMinimumHeight);
    m_properties_dock->setWidget(m_properties_scroll);
    // The notice fills the scroll area until placeProperties puts a dialog there; the dock stays
    // hidden until then.
    showPropertiesNotice();
    m_properties_dock->hide();
    m_log = new LogPanel(this);
    m_log_dock = new QDockWidget(tr("Log"), this);
    m_log_dock->setObjectName("log_dock");
    m_log_dock->setWidget(m_log);
    addDockWidget(Qt::BottomDockWidgetArea, m_log_dock);
    m_log->setMaximumHeight(140);
    // placeDocks runs once now and again whenever the side option changes (listener below);
    // restoreDockLayout may still move the docks afterwards.
    placeDocks();
    // A Qt child: it leaves the option with the window and runs on this thread.
    WindowOptions::is_right_sided.addListener(
        new QTResourceListener(this, [this] { placeDocks(); }));

    // Beside the ribbon's tabs: a status bar only for it would leave an empty strip at the
    // window's bottom edge.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress");
    m_progress->setMaximumWidth(200);
    // A 0..0 range shows a busy indicator; the jobs report no fraction to this bar.
    m_progress->setRange(0, 0);
    m_progress->hide();
    m_ribbon->setCornerWidget(m_progress, Qt::TopRightCorner);

    m_ribbon->addButtonToGeneralHome(
        new Button(TR("Open"), "document-open", [this](Button*) { showOpenDialog(); }));
    m_ribbon->addButtonToGeneralHome(
        new Button(TR("Save As"), "document-save-as", [this](Button*) { showSaveDialog(); }));
    m_undo = new Button(TR("Undo"), "edit-undo", [this](Button*) { undo(); });
    m_redo = new Button(TR("Redo"), "edit-redo", [this](Button*) { redo(); });
    m_ribbon->addButtonToGeneralHome(m_undo);
    m_ribbon->addButtonToGeneralHome(m_redo);
    m_ribbon->addButtonToGeneralHome(new Button(TR("Frame All"), "zoom-fit-best", [this](Button*) {
        if (m_viewport) {
            m_viewport->frameModels({});
        }
    }));
    // Docks closed by their title bar's button come back from here.
    m_panels_menu = new QMenu(this);
    m_panels_menu->setObjectName("panels_menu");
    for (QDockWidget* dock : {m_tree_dock, m_properties_dock, m_log_dock}) {
        m_panels_menu->addAction(dock->toggleViewAction());
    }
    // No icon and no callback: the button's only job is to open the panels menu as soon as it is
    // pressed.
    auto* panels = new Button(TR("Panels"), {}, nullptr);
    panels->setObjectName("panels_button");
    panels->setButtonState(Button::e_text_only);
    panels->setMenu(m_panels_menu);
    panels->setPopupMode(QToolButton::InstantPopup);
    m_ribbon->addButtonToGeneralHome(panels);

    // QShortcut's default context is the window, so these keys work anywhere inside it. Redo has
    // two bindings.
    const std::pair<QKeySequence, std::function<void()>> shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { showOpenDialog(); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { showSaveDialog(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { redo(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { redo(); }},
        {QKeySequence(Qt::Key_Delete), [this] { deleteSelected(); }},
    };
    for (const auto& [keys, action] : shortcuts) {
        auto* shortcut = new QShortcut(keys, this);
        // The window is the context object, so each connection ends with it.
        connect(shortcut, &QShortcut::activated, this, action);
    }

    // The window manager is optional; without it no refresh requests reach the viewport.
    if (m_windows) {
        m_windows->setRibbon(m_ribbon);
        m_windows->setSceneTreeContainer(m_tree);
        m_windows->setMainWindow(this);
        if (m_viewport) {
            // The UUID is ignored: any refresh rebuilds the whole scene.
            connect(m_windows, &QTWindowManager::refreshRequested, m_viewport, [this](UUID) {
                m_viewport->rebuildScene();
                m_viewport->update();
            });
        }
    }
    // The undo and redo buttons follow every scene change, not only the ones made from this
    // window.
    connect(models, &QTModelManager::sceneChanged, this, &MainWindow::updateActions);
    connect(
        models, &QTModelManager::propertiesDialogCreated, this,
        [this](DesignObjectDialog* dialog, ShowPropertiesSettings) { placeProperties(dialog); });
    connect(models, &QTModelManager::onModelChanged, this, [this](UUID) {
        // Only a docked properties dialog is refreshed here; the notice is no DesignObjectDialog,
        // so the cast yields null.
        if (DesignObjectDialog* dialog = propertiesDialog()) {
            dialog->updateValues();
        }
    });
    WidgetOptions::new_window_parent = this;
    // The shared log goes to this panel until the destructor resets it.
    QTTools::SetLog(m_log->log());
    // The scene's printing log shows here too.
    m_printer_log = models->lookup().getLog("Printer");
    // Paired with RemoveReceiver in the destructor; m_printer_log is kept for that call.
    LogManager::AddReceiver(m_printer_log, m_log->sink());
    // Runs after all three docks exist with object names, since restoreState matches docks by
    // objectName.
    restoreDockLayout();
    // Sets the undo and redo buttons before the first sceneChanged arrives.
    updateActions();
}

MainWindow::~MainWindow() {
    // The constructor's hooks are undone here, before the panel and its sink go away with the
    // child widgets.
    LogManager::RemoveReceiver(m_printer_log, m_log->sink());
    QTTools::SetLog(LogPtr());
}

LogPtr MainWindow::log() const {
    return m_log->log();
}

void MainWindow::placeDocks() {
    const Qt::DockWidgetArea side =
        WindowOptions::is_right_sided.value() ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
    // Both docks are taken out first so addDockWidget places them again on the new side, tree
    // first, then properties.
    removeDockWidget(m_tree_dock);
    removeDockWidget(m_properties_dock);
    addDockWidget(side, m_tree_dock);
    addDockWidget(side, m_properties_dock);
    // This also brings back a tree dock the user had closed; the properties dock returns only when
    // it holds a dialog.
    m_tree_dock->show();
    if (propertiesDialog()) {
        m_properties_dock->show();
    }
}

void MainWindow::restoreDockLayout() {
    const String saved = WindowOptions::dock_layout.value();
    if (!saved.empty()) {
        // The option holds saveState's base64, written in closeEvent; when the option is empty,
        // the layout built in the constructor stays.
        restoreState(QByteArray::fromBase64(QByteArray(saved.c_str(), int(saved.size()))));
    }
    // The side option decides where the docks are.
    const Qt::DockWidgetArea side =
        WindowOptions::is_right_sided.value() ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
    // Only the tree dock's area is tested, so when it is already on the right side, a saved
    // placement of the properties dock is kept.
    if (dockWidgetArea(m_tree_dock) != side) {
        placeDocks();
    }
    // A properties dock without a dialog stays hidden.
    if (!propertiesDialog()) {
        m_properties_dock->hide();
    }
}

DesignObjectDialog* MainWindow::propertiesDialog() const {
    // Null while the notice is shown or the area is empty.
    return qobject_cast<DesignObjectDialog*>(m_properties_scroll->widget());
}

void MainWindow::showPropertiesNotice() {
    auto* notice = new QLabel(tr("Open the properties of a model to edit them here."));
    notice->setObjectName("properties_notice");
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setMargin(8);
    m_properties_scroll->setWidget(notice);
}

void MainWindow::fitPropertiesToContent() {
    QWidget* content = m_properties_scroll->widget();
    if (!content) {
        return;
    }
    // Not narrower or lower than the content asks (squashed fields and cut texts help nobody):
    // where the window has less room, the content scrolls.
    const QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint());
    content->setMinimumSize(wanted);
    // The vertical bar's width is added so a scrolling dialog is not covered by it. Example:
    // content wanting 300x500 with a 15-pixel bar gives a minimum and dock width of 315 and a dock
    // height of 500.
    const int scroll_bar = m_properties_scroll->verticalScrollBar()->sizeHint().width();
    m_properties_scroll->setMinimumWidth(wanted.width() + scroll_bar);
    resizeDocks({m_properties_dock}, {wanted.width() + scroll_bar}, Qt::Horizontal);
    // Two calls, because resizeDocks takes one orientation per call.
    resizeDocks({m_properties_dock}, {wanted.height()}, Qt::Vertical);
}

bool MainWindow::event(QEvent* event) {
    // The base class handles the event first, and its result is returned unchanged; the check
    // after it only adds the one-time frame fit.
    const bool handled = QMainWindow::event(event);
    // The frame is known only after the window is shown, often with a later move.
    if (!m_frame_kept && (event->type() == QEvent::Show || event->type() == QEvent::Move ||
                          event->type() == QEvent::Resize)) {
        keepFrameOnScreen();
    }
    return handled;
}

void MainWindow::keepFrameOnScreen() {
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    if (!isVisible() || frame == client ||
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;  // not framed (yet), or placed by the window system
    }
    // Set before the screen test, so the fit is tried once, on the first framed event in a normal
    // window state, even when the frame already fits.
    m_frame_kept = true;
    const QScreen* screen = this->screen();
    if (!screen || screen->availableGeometry().contains(frame)) {
        return;
    }
    // The client shrinks by what the frame lost. Example: a 1280x800 client in a 1296x839 frame
    // that is kept to 1296x780 becomes 1280x741, but never smaller than minimumSize.
    const QRect kept = QTTools::KeepInside(frame, screen->availableGeometry());
    resize((client.size() - (frame.size() - kept.size())).expandedTo(minimumSize()));
    // For a top-level window, move positions the frame, so the kept rectangle's corner is used
    // directly.
    move(kept.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (hasUnsavedChanges()) {
        // m_ask_discard, when set, takes the place of the message box; in the box, Cancel is the
        // default.
        const bool discard =
            m_ask_discard ? m_ask_discard()
                          : QMessageBox::question(
                                this, tr("Unsaved changes"),
                                tr("The scene has changes that were not saved. Discard them?"),
                                QMessageBox::Discard | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Discard;
        if (!discard) {
            event->ignore();
            return;
        }
    }
    // The layout is stored only once closing goes ahead; a cancelled close leaves the stored
    // layout as it was.
    const QByteArray state = saveState().toBase64();
    WindowOptions::dock_layout.set(String(StringView(state.constData(), u32(state.size()))));
    event->accept();
    // The program ends with its main window: no other window may keep it running.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible()) {
            window->close();
        }
    }
    // Not even one that refuses to close: the event loop ends here. Without a running loop
    // (a window closed directly) there is nothing to end.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

bool MainWindow::hasUnsavedChanges() const {
    const DesignObjectLookup& lookup = m_models->lookup();
    // Either counter differing from the values saveAs stored after its last success means the
    // scene changed since then.
    if (lookup.historyState() != m_saved_state || lookup.untrackedChanges() != m_saved_untracked) {
        return true;
    }
    // Edits an editor holds and has not applied (code not evaluated) are in no saved file.
    RLock lock = lookup.readLock();
    const Buffer<Model> models = lookup.allModels();
    return std::any_of(models.begin(), models.end(),
                       [](const Model& model) { return model.hasPendingEdits(); });
}

void MainWindow::deleteSelected() {
    DesignObjectLookup& lookup = m_models->lookup();
    const Buffer<UUID> selected = lookup.selected();
    // An empty selection submits nothing, but the buttons are still updated.
    if (!selected.empty()) {
        lookup.submit(DynamicPointer<DesignCommand>(new DeleteModelsCommand(selected)));
        lookup.refresh();
    }
    updateActions();
}

void MainWindow::placeProperties(DesignObjectDialog* dialog) {
    // takeWidget hands ownership back, so the old content is deleted here unless it is the dialog
    // being placed again.
    QWidget* old = m_properties_scroll->takeWidget();
    if (old && old != dialog) {
        old->deleteLater();
    }
    if (dialog) {
        m_properties_scroll->setWidget(dialog);
        // A dialog that goes away while docked leaves the notice.
        connect(
            dialog, &QObject::destroyed, this,
            [this] {
                if (!m_properties_scroll->widget()) {
                    showPropertiesNotice();
                }
            },
            Qt::QueuedConnection);
    } else {
        showPropertiesNotice();
    }
    m_properties_dock->setWindowTitle(dialog ? dialog->windowTitle() : tr("Properties"));
    // The dock is shown only when it holds a dialog, the same rule placeDocks and
    // restoreDockLayout follow.
    m_properties_dock->setVisible(dialog != nullptr);
    // Fitting also runs for the notice, so the dock sizes to whatever it now holds.
    fitPropertiesToContent();
}

void MainWindow::updateActions() {
    DesignObjectLookup& lookup = m_models->lookup();
    m_undo->setEnabled(lookup.canUndo());
    m_redo->setEnabled(lookup.canRedo());
    // The tooltips name the step each button would undo or redo.
    m_undo->setToolTip(ToQString(lookup.undoName()));
    m_redo->setToolTip(ToQString(lookup.redoName()));
}

void MainWindow::undo() {
    m_models->lookup().undo();
    updateActions();
}

void MainWindow::redo() {
    m_models->lookup().redo();
    updateActions();
}

void MainWindow::jobStarted() {
    // Counts overlapping open and save jobs; the bar hides only when the last one ends.
    ++m_pending;
    m_progress->show();
}

void MainWindow::jobEnded() {
    // The guard keeps the count at zero on an unmatched call, which still hides the bar and emits
    // jobsFinished.
    if (m_pending > 0) {
        --m_pending;
    }
    if (m_pending == 0) {
        m_progress->hide();
        emit jobsFinished();
    }
}

void MainWindow::openFiles(const QStringList& paths, std::function<void(u32, Buffer<UUID>)> done) {
    // An empty list reports zero opened at once, without a job or the busy bar.
    if (paths.isEmpty()) {
        if (done) {
            done(0, {});
        }
        return;
    }
    jobStarted();
    // The QPointer lets the posted callback notice a window destroyed while the job ran.
    QPointer<MainWindow> self(this);
    // The lookup pointer, the log and the converted paths are captured by value, so the job needs
    // no widget from the thread it runs on.
    DesignObjectLookup* lookup = m_models->getLookup();
    const LogPtr log = m_log->log();
    std::vector<String> files;
    for (const QString& path : paths) {
        files.push_back(FromQString(path));
    }
    // The job's results reach the window only through PostToThread below, whether it runs on a
    // worker or inline.
    auto job = [self, lookup, log, files, done] {
        u32 opened = 0;
        Buffer<UUID> scenes;
        QStringList failed;  // files whose read failed, whether or not they opened
        // next lives outside the try, so after an exception the loop below still knows which files
        // were never handled.
        size_t next = 0;
        // Whatever a reader throws, the job ends (its progress too) and the user is told.
        try {
            for (; next < files.size(); ++next) {
                const String& path = files[next];
                // A missing file is recorded as failed and skipped; the remaining files are still
                // read.
                const File file(path);
                if (!file.exists()) {
                    failed << ToQString(StringView(path));
                    QTErrorDialog::CreateErrorDialog(
                        TR("Cannot open [file]: the file does not exist").replace("[file]", path),
                        log);
                    continue;
                }
                // The reader's errors, which the log shows, are the reason the box gives.
                const auto [tallied, tally] = ErrorTally::Wrap(log);
                FactoryParameters parameters;
                parameters.setFile(file);
                parameters.lookup = lookup;
                parameters.log = tallied;
                parameters.validate = true;
                // A failed read that kept its scene (a model to be mended) opened the file:
                // the scene holds it, and the reader's messages say what failed.
                const bool read = IOFactory::ReadFile(parameters);
                if (!read) {
                    failed << ToQString(StringView(path));
                }
                // A failed read that left models counts as opened and is also listed as failed.
                // Example: three paths, one fine, one missing and one partly read, give opened 2
                // and two failed paths.
                if (read || !parameters.models.empty()) {
                    ++opened;
                    for (const UUID& id : parameters.models) {
                        scenes.push_back(id);
                    }
                    log.addMessage(TR("Opened [file]").replace("[file]", path), LogLevel::Info);
                } else if (const String reasons = Lines(tally->errors()); !reasons.empty()) {
                    QTErrorDialog::CreateErrorDialog(TR("Cannot open [file]:\n[error]")
                                                         .replace("[file]", path)
                                                         .replace("[error]", reasons));
                } else {
                    QTErrorDialog::CreateErrorDialog(
                        TR("Cannot open [file]. See the log for details.").replace("[file]", path),
                        log);
                }
            }
        } catch (const std::exception& e) {
            QTErrorDialog::CreateErrorDialog(
                TR("Opening files failed: [error]").replace("[error]", e.what()), log);
        } catch (...) {
            QTErrorDialog::CreateErrorDialog(TR("Opening files failed"), log);
        }
        // After a normal loop next equals files.size(), so nothing is added.
        for (; next < files.size(); ++next) {
            failed << ToQString(StringView(files[next]));  // the one that threw, the rest unread
        }
        // Posted to the application object so it runs on that object's thread. The captures are
        // copies, and self is checked because the window may be gone.
        QTTools::PostToThread(QCoreApplication::instance(), [self, opened, scenes, failed, done] {
            if (!self) {
                return;
            }
            if (self->m_viewport) {
                // Every open frames all models, even one that opened nothing.
                self->m_viewport->frameModels({});
            }
            // jobEnded comes first, so a jobsFinished emitted there arrives before filesOpened and
            // done.
            self->jobEnded();
            emit self->filesOpened(opened, failed);
            // Here done runs only while the window exists; saveAs calls its done either way.
            if (done) {
                done(opened, scenes);
            }
        });
    };
    // When concurrent execution is refused, the job runs inline on this thread and blocks until
    // the files are read; its ending still goes through the post.
    if (!ThreadFunctions::RequestConcurrentExecution("Open Files", job)) {
        job();
    }
}

void MainWindow::saveAs(const QString& path, std::function<void(bool)> done,
                        const FileFormat& format) {
    jobStarted();
    QPointer<MainWindow> self(this);
    DesignObjectLookup* lookup = m_models->getLookup();
    const LogPtr log = m_log->log();
    const String target = FromQString(path);
    // The counters are taken before the job starts, so edits made while the file is written still
    // count as unsaved after success.
    const u64 state = lookup->historyState();
    const u64 untracked = lookup->untrackedChanges();
    auto job = [self, lookup, log, target, done, format, state, untracked] {
        bool ok = false;
        try {
            // The writer's errors, which the log shows, are the reason the box gives.
            const auto [tallied, tally] = ErrorTally::Wrap(log);
            FactoryParameters parameters;
            parameters.setFile(File(target));
            // An empty extension means no format was chosen, and the choice is left to the writer.
            if (!format.extension.empty()) {
                parameters.setFormat(format);
            }
            parameters.lookup = lookup;
            parameters.log = tallied;
            {
                // Root ids are gathered under the read lock, which is released before WriteFile
                // runs.
                auto lock = lookup->readLock();
                for (const Model& root : lookup->getRootObjects(false)) {
                    parameters.models.push_back(root.id());
                }
            }
            ok = IOFactory::WriteFile(parameters);
            if (ok) {
                log.addMessage(TR("Saved [file]").replace("[file]", target), LogLevel::Info);
            } else if (const String reasons = Lines(tally->errors()); !reasons.empty()) {
                QTErrorDialog::CreateErrorDialog(TR("Cannot save [file]:\n[error]")
                                                     .replace("[file]", target)
                                                     .replace("[error]", reasons));
            } else {
                QTErrorDialog::CreateErrorDialog(
                    TR("Cannot save [file]. See the log for details.").replace("[file]", target),
                    log);
            }
        } catch (const std::exception& e) {
            QTErrorDialog::CreateErrorDialog(TR("Cannot save [file]: [error]")
                                                 .replace("[file]", target)
                                                 .replace("[error]", e.what()),
                                             log);
        } catch (...) {
            QTErrorDialog::CreateErrorDialog(TR("Cannot save [file]").replace("[file]", target),
                                             log);
        }
        // On failure the stored counters stay, so the scene still counts as unsaved.
        QTTools::PostToThread(QCoreApplication::instance(), [self, ok, done, state, untracked] {
            if (self) {
                if (ok) {
                    self->m_saved_state = state;
                    self->m_saved_untracked = untracked;
                }
                self->jobEnded();
            }
            // done learns the outcome even when the window is gone.
            if (done) {
                done(ok);
            }
        });
    };
    if (!ThreadFunctions::RequestConcurrentExecution("Save File", job)) {
        job();
    }
}

FileFormat MainWindow::FormatOfFilter(const QString& filter) {
    // Searches the list FilterText(false) uses and matches either the full entry or the bare name.
    // No match gives a default FileFormat with an empty extension, which saveAs and showSaveDialog
    // treat as no format.
    for (const FileFormat& format : IOFactory::AllFormats(false)) {
        if (filter == FilterEntry(format) || filter == ToQString(format.name)) {
            return format;
        }
    }
    return {};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag with URLs is accepted here; non-local ones are dropped in dropEvent.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    // A drop with no local files is left unaccepted.
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        openFiles(paths);
    }
}

void MainWindow::showOpenDialog() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Open"), QString(), FilterText(true));
    // A cancelled dialog gives an empty list, which openFiles ends at once.
    openFiles(paths);
}

void MainWindow::showSaveDialog() {
    // Qt's own dialog adds the chosen type's extension to a name typed without a dot before it
    // asks about replacing, so it asks about the file written (a native one may add it after).
    QPointer<QFileDialog> dialog = new QFileDialog(this);
    // The guard deletes the dialog on every return; if the dialog was already destroyed, the
    // QPointer is null and the delete does nothing.
    const auto remove = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowTitle(tr("Save As"));
    dialog->setNameFilter(FilterText(false));
    // Runs once for the starting filter and again on each change, so the default suffix follows
    // the shown type.
    const auto follow = [dialog](const QString& filter) {
        dialog->setDefaultSuffix(SuffixOf(FormatOfFilter(filter)));
    };
    follow(dialog->selectedNameFilter());
    connect(dialog, &QFileDialog::filterSelected, dialog, follow);
    // The QPointer test covers a dialog destroyed while exec was running.
    if (dialog->exec() != QDialog::Accepted || !dialog) {
        return;
    }
    const QString confirmed = dialog->selectedFiles().value(0);
    if (confirmed.isEmpty()) {
        return;
    }
    // The typed extension decides the format (IOFactory::WriteFile); a name without one
    // (".keep", where the dialog adds none) takes the chosen type's.
    const FileFormat format = FormatOfFilter(dialog->selectedNameFilter());
    QString path = confirmed;
    // A name still without an extension gets the chosen type's extension, or .stl when the filter
    // matched no format. Example: ".keep" under a type whose extension is ".stl" becomes
    // ".keep.stl".
    if (File(FromQString(path)).extension().empty()) {
        path += format.extension.empty() ? QStringLiteral(".stl")
                                         : ToQString(StringView(format.extension));
    }
    // The dialog asked about the name it took only.
    if (path != confirmed && !MayReplace(this, path)) {
        return;
    }
    // The format is passed even when the typed extension differs; saveAs sets it only when its
    // extension is not empty.
    saveAs(path, nullptr, format);
}

}  // namespace Kavro
