#include "Kavro/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>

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
        filters << ToQString(format.name) + " (" + pattern + ")";
        if (!all.contains(pattern)) {
            all << pattern;
        }
    }
    if (read && !all.isEmpty()) {
        filters.prepend(QObject::tr("All supported files") + " (" + all.join(' ') + ")");
    }
    return filters.join(";;");
}

}  // namespace

MainWindow::MainWindow(QTModelManager* models, QTWindowManager* windows, QWidget* parent)
    : QMainWindow(parent), m_models(models), m_windows(windows) {
    setObjectName("main_window");
    setWindowTitle("Kavro Orlix");
    resize(1280, 800);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setAcceptDrops(true);

    m_ribbon = new KavroRibbon(this);
    setMenuWidget(m_ribbon);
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
    m_properties_dock->hide();
    m_log = new LogPanel(this);
    m_log_dock = new QDockWidget(tr("Log"), this);
    m_log_dock->setObjectName("log_dock");
    m_log_dock->setWidget(m_log);
    addDockWidget(Qt::BottomDockWidgetArea, m_log_dock);
    m_log->setMaximumHeight(140);
    placeDocks();
    // A Qt child: it leaves the option with the window and runs on this thread.
    WindowOptions::is_right_sided.addListener(
        new QTResourceListener(this, [this] { placeDocks(); }));

    m_progress = new QProgressBar(this);
    m_progress->setMaximumWidth(200);
    m_progress->setRange(0, 0);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);

    m_ribbon->addButtonToGeneralHome(
        new Button(TR("Open"), "open", [this](Button*) { showOpenDialog(); }));
    m_ribbon->addButtonToGeneralHome(
        new Button(TR("Save As"), "save", [this](Button*) { showSaveDialog(); }));
    m_undo = new Button(TR("Undo"), "undo", [this](Button*) { undo(); });
    m_redo = new Button(TR("Redo"), "redo", [this](Button*) { redo(); });
    m_ribbon->addButtonToGeneralHome(m_undo);
    m_ribbon->addButtonToGeneralHome(m_redo);
    m_ribbon->addButtonToGeneralHome(new Button(TR("Frame All"), "zoom_all", [this](Button*) {
        if (m_viewport) {
            m_viewport->frameModels({});
        }
    }));

    new QShortcut(QKeySequence::Open, this, [this] { showOpenDialog(); });
    new QShortcut(QKeySequence::SaveAs, this, [this] { showSaveDialog(); });
    new QShortcut(QKeySequence::Undo, this, [this] { undo(); });
    new QShortcut(QKeySequence::Redo, this, [this] { redo(); });

    if (m_windows) {
        m_windows->setRibbon(m_ribbon);
        m_windows->setSceneTreeContainer(m_tree);
        m_windows->setMainWindow(this);
        if (m_viewport) {
            connect(m_windows, &QTWindowManager::refreshRequested, m_viewport, [this](UUID) {
                m_viewport->rebuildScene();
                m_viewport->update();
            });
        }
    }
    connect(models, &QTModelManager::sceneChanged, this, &MainWindow::updateActions);
    connect(
        models, &QTModelManager::propertiesDialogCreated, this,
        [this](DesignObjectDialog* dialog, ShowPropertiesSettings) { placeProperties(dialog); });
    connect(models, &QTModelManager::onModelChanged, this, [this](UUID) {
        if (auto* dialog = qobject_cast<DesignObjectDialog*>(m_properties_dock->widget())) {
            dialog->updateValues();
        }
    });
    WidgetOptions::new_window_parent = this;
    QTTools::SetLog(m_log->log());
    // The scene's printing log shows here too.
    m_printer_log = models->lookup().getLog("Printer");
    LogManager::AddReceiver(m_printer_log, m_log->sink());
    updateActions();
}

MainWindow::~MainWindow() {
    LogManager::RemoveReceiver(m_printer_log, m_log->sink());
    QTTools::SetLog(LogPtr());
}

LogPtr MainWindow::log() const {
    return m_log->log();
}

void MainWindow::placeDocks() {
    const Qt::DockWidgetArea side =
        WindowOptions::is_right_sided.value() ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
    removeDockWidget(m_tree_dock);
    removeDockWidget(m_properties_dock);
    addDockWidget(side, m_tree_dock);
    addDockWidget(side, m_properties_dock);
    m_tree_dock->show();
    if (m_properties_dock->widget()) {
        m_properties_dock->show();
    }
}

void MainWindow::placeProperties(DesignObjectDialog* dialog) {
    QWidget* old = m_properties_dock->widget();
    m_properties_dock->setWidget(dialog);
    if (old && old != dialog) {
        old->deleteLater();
    }
    m_properties_dock->setWindowTitle(dialog ? dialog->windowTitle() : tr("Properties"));
    m_properties_dock->setVisible(dialog != nullptr);
}

void MainWindow::updateActions() {
    DesignObjectLookup& lookup = m_models->lookup();
    m_undo->setEnabled(lookup.canUndo());
    m_redo->setEnabled(lookup.canRedo());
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
    ++m_pending;
    m_progress->show();
}

void MainWindow::jobEnded() {
    if (m_pending > 0) {
        --m_pending;
    }
    if (m_pending == 0) {
        m_progress->hide();
        emit jobsFinished();
    }
}

void MainWindow::openFiles(const QStringList& paths, std::function<void(u32, Buffer<UUID>)> done) {
    if (paths.isEmpty()) {
        if (done) {
            done(0, {});
        }
        return;
    }
    jobStarted();
    QPointer<MainWindow> self(this);
    DesignObjectLookup* lookup = m_models->getLookup();
    const LogPtr log = m_log->log();
    std::vector<String> files;
    for (const QString& path : paths) {
        files.push_back(FromQString(path));
    }
    auto job = [self, lookup, log, files, done] {
        u32 opened = 0;
        Buffer<UUID> scenes;
        for (const String& path : files) {
            FactoryParameters parameters;
            parameters.setFile(File(path));
            parameters.lookup = lookup;
            parameters.log = log;
            parameters.validate = true;
            const File file(path);
            if (!file.exists()) {
                QTErrorDialog::CreateErrorDialog(
                    TR("Cannot open [file]: the file does not exist").replace("[file]", path), log);
                continue;
            }
            if (IOFactory::ReadFile(parameters)) {
                ++opened;
                for (const UUID& id : parameters.models) {
                    scenes.push_back(id);
                }
                log.addMessage(TR("Opened [file]").replace("[file]", path), LogLevel::Info);
            } else {
                QTErrorDialog::CreateErrorDialog(
                    TR("Cannot open [file]. See the log for details.").replace("[file]", path),
                    log);
            }
        }
        QTTools::PostToThread(QCoreApplication::instance(), [self, opened, scenes, done] {
            if (!self) {
                return;
            }
            if (self->m_viewport) {
                self->m_viewport->frameModels({});
            }
            self->jobEnded();
            emit self->filesOpened(opened);
            if (done) {
                done(opened, scenes);
            }
        });
    };
    if (!ThreadFunctions::RequestConcurrentExecution("Open Files", job)) {
        job();
    }
}

void MainWindow::saveAs(const QString& path, std::function<void(bool)> done) {
    jobStarted();
    QPointer<MainWindow> self(this);
    DesignObjectLookup* lookup = m_models->getLookup();
    const LogPtr log = m_log->log();
    const String target = FromQString(path);
    auto job = [self, lookup, log, target, done] {
        FactoryParameters parameters;
        parameters.setFile(File(target));
        parameters.lookup = lookup;
        parameters.log = log;
        {
            auto lock = lookup->readLock();
            for (const Model& root : lookup->getRootObjects(false)) {
                parameters.models.push_back(root.id());
            }
        }
        const bool ok = IOFactory::WriteFile(parameters);
        if (ok) {
            log.addMessage(TR("Saved [file]").replace("[file]", target), LogLevel::Info);
        } else {
            QTErrorDialog::CreateErrorDialog(
                TR("Cannot save [file]. See the log for details.").replace("[file]", target), log);
        }
        QTTools::PostToThread(QCoreApplication::instance(), [self, ok, done] {
            if (self) {
                self->jobEnded();
            }
            if (done) {
                done(ok);
            }
        });
    };
    if (!ThreadFunctions::RequestConcurrentExecution("Save File", job)) {
        job();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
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
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        openFiles(paths);
    }
}

void MainWindow::showOpenDialog() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Open"), QString(), FilterText(true));
    openFiles(paths);
}

void MainWindow::showSaveDialog() {
    QString path = QFileDialog::getSaveFileName(this, tr("Save As"), QString(), FilterText(false));
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += ".stl";
    }
    saveAs(path);
}

}  // namespace Kavro
