#pragma once

#include <QObject>
#include <QPointer>

#include "Kavro/KavroExport.h"
#include "Kavro/KavroRibbon.h"
#include "Plintor/UUID.h"

class QMainWindow;
class QWidget;

namespace Kavro {

class QTModelManager;
class SceneTreeWidget;

// The windows of the shell as modules see them: the ribbon, the scene-tree container and the
// main window.
class KAVRO_EXPORT QTWindowManager : public QObject {
    Q_OBJECT
public:
    explicit QTWindowManager(QObject* parent = nullptr);
    ~QTWindowManager() override;

    virtual KavroRibbon* ribbon() const { return m_ribbon; }
    // The scene-tree container; null once it is gone.
    virtual QPointer<QWidget> sceneTreeContainer() const { return m_scene_tree; }
    virtual QWidget* mainWindow() const { return m_main_window; }
    // Redraws what shows the object.
    virtual void refresh(const UUID& id);

    void setRibbon(KavroRibbon* ribbon) { m_ribbon = ribbon; }
    void setSceneTreeContainer(QWidget* container) { m_scene_tree = container; }
    void setMainWindow(QWidget* window) { m_main_window = window; }

signals:
    void refreshRequested(UUID id);

private:
    QPointer<KavroRibbon> m_ribbon;
    QPointer<QWidget> m_scene_tree;
    QPointer<QWidget> m_main_window;
};

}  // namespace Kavro
