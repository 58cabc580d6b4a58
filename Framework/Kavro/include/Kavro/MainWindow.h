#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "Filegate/FileFormat.h"
#include "Kavro/KavroExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Log.h"
#include "Plintor/UUID.h"

class QDockWidget;
class QMenu;
class QProgressBar;
class QScrollArea;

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
    // number of files read and the ids of the new scenes, right after filesOpened. A file whose
    // read failed but left its scene (a model kept to be mended) counts as opened; the log says
    // what failed.
    void openFiles(const QStringList& paths,
                   std::function<void(u32 opened, Buffer<UUID> scenes)> done = nullptr);
    // Writes the scene's roots to `path` on a worker by IOFactory::WriteFile's rule: the
    // path's extension decides the format; `format` (as a save dialog's filter chooses it)
    // stands when it has that extension or the path has none. A failure shows its reasons in
    // an error box.
    void saveAs(const QString& path, std::function<void(bool)> done = nullptr,
                const FileFormat& format = FileFormat());
    // The writable format a save dialog's filter text names ("STL File (ASCII) (*.stl)");
    // an empty format when none does.
    static FileFormat FormatOfFilter(const QString& filter);
    // Jobs still running.
    u32 pendingJobs() const { return m_pending; }

    void showOpenDialog();
    void showSaveDialog();
    void undo();
    void redo();
    // Removes the selected models as one undoable step.
    void deleteSelected();

    // Whether the scene changed since it was last saved: through undoable commands (undoing
    // back to the saved state clears it) or otherwise (files opened, models rebuilt); also
    // while a model holds edits an editor has not applied (Model::hasPendingEdits).
    bool hasUnsavedChanges() const;
    // Asked on close while there are unsaved changes: true discards them. A message box
    // asks unless this is set.
    void setDiscardQuestion(std::function<bool()> ask) { m_ask_discard = std::move(ask); }
    // The menu that shows and hides the docks (a closed dock comes back from here).
    QMenu* panelsMenu() const { return m_panels_menu; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Files dropped on the window open like File Open.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    // `failed`: the files whose read failed, those kept open to be mended among them.
    void filesOpened(u32 opened, const QStringList& failed);
    void jobsFinished();

private:
    void placeProperties(DesignObjectDialog* dialog);
    void updateActions();
    void jobStarted();
    void jobEnded();
    void placeDocks();
    void restoreDockLayout();
    // The docked properties dialog; null while the dock shows its notice.
    DesignObjectDialog* propertiesDialog() const;
    // Shows a notice in place of properties, so the dock opened without any is not empty.
    void showPropertiesNotice();
    void fitPropertiesToContent();
    // Once the window system has framed the shown window: shrinks and moves it so that its
    // frame lies on the screen. Only the first framing counts; later moves are the user's.
    void keepFrameOnScreen();

    // The least height of the properties' area: a few fields, scrolled.
    static constexpr int kPropertiesMinimumHeight = 120;

    QTModelManager* m_models;
    QTWindowManager* m_windows;
    KavroRibbon* m_ribbon = nullptr;
    SceneTreeWidget* m_tree = nullptr;
    ViewportWidget* m_viewport = nullptr;
    LogPanel* m_log = nullptr;
    QDockWidget* m_tree_dock = nullptr;
    QDockWidget* m_properties_dock = nullptr;
    QScrollArea* m_properties_scroll = nullptr;
    QDockWidget* m_log_dock = nullptr;
    QProgressBar* m_progress = nullptr;
    Button* m_undo = nullptr;
    Button* m_redo = nullptr;
    u32 m_pending = 0;
    LogPtr m_printer_log;
    QMenu* m_panels_menu = nullptr;
    u64 m_saved_state = 0;
    u64 m_saved_untracked = 0;
    std::function<bool()> m_ask_discard;
    bool m_frame_kept = false;
};

}  // namespace Kavro
