#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "Kavro/KavroExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/UUID.h"

class QDockWidget;
class QProgressBar;

namespace Kavro {

class Button;
class DesignObjectDialog;
class KavroRibbon;
class LogPanel;
class QTModelManager;
class QTWindowManager;
class SceneTreeWidget;
class ViewportWidget;
struct ShowPropertiesSettings;

// The main window: ribbon, scene tree, viewport, properties and log. Files open and save on
// worker threads; the window stays responsive.
class KAVRO_EXPORT MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(QTModelManager* models, QTWindowManager* windows, QWidget* parent = nullptr);
    ~MainWindow() override;

    KavroRibbon* ribbon() const { return m_ribbon; }
    SceneTreeWidget* sceneTree() const { return m_tree; }
    // Null where the platform offers no OpenGL (a notice takes its place).
    ViewportWidget* viewport() const { return m_viewport; }
    LogPanel* logPanel() const { return m_log; }
    LogPtr log() const;

    // Reads the files one after another on a worker; `done` runs on this thread with the
    // number of files read and the ids of the new scenes.
    void openFiles(const QStringList& paths,
                   std::function<void(u32 opened, Buffer<UUID> scenes)> done = nullptr);
    // Writes the scene's roots to `path` through the factory of its extension, on a worker.
    void saveAs(const QString& path, std::function<void(bool)> done = nullptr);
    // Jobs still running.
    u32 pendingJobs() const { return m_pending; }

    void showOpenDialog();
    void showSaveDialog();
    void undo();
    void redo();

protected:
    // Files dropped on the window open like File Open.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    void filesOpened(u32 opened);
    void jobsFinished();

private:
    void placeProperties(DesignObjectDialog* dialog);
    void updateActions();
    void jobStarted();
    void jobEnded();
    void placeDocks();

    QTModelManager* m_models;
    QTWindowManager* m_windows;
    KavroRibbon* m_ribbon = nullptr;
    SceneTreeWidget* m_tree = nullptr;
    ViewportWidget* m_viewport = nullptr;
    LogPanel* m_log = nullptr;
    QDockWidget* m_tree_dock = nullptr;
    QDockWidget* m_properties_dock = nullptr;
    QDockWidget* m_log_dock = nullptr;
    QProgressBar* m_progress = nullptr;
    Button* m_undo = nullptr;
    Button* m_redo = nullptr;
    u32 m_pending = 0;
    LogPtr m_printer_log;
};

}  // namespace Kavro
