#pragma once

#include <QWidget>

#include "Kavro/KavroExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"

class QHBoxLayout;
class QTreeWidget;
class QTreeWidgetItem;

namespace Kavro {

class Button;
class QTModelManager;

// The scene tree: the lookup's models with visibility boxes, selection both ways, a row of
// buttons below and the registered context menu.
class KAVRO_EXPORT SceneTreeWidget : public QWidget {
    Q_OBJECT
public:
    explicit SceneTreeWidget(QTModelManager* manager, QWidget* parent = nullptr);
    ~SceneTreeWidget() override;

    // Places a button in the row below the tree (which becomes its parent).
    void addButton(Button* button);
    QTreeWidget* tree() const { return m_tree; }
    // Rebuilds the tree from the lookup.
    void rebuild();
    // The item of a model (null when not shown).
    QTreeWidgetItem* itemFor(const UUID& id) const;

private:
    void selectionFromTree();
    void selectionFromScene(const Buffer<UUID>& ids);
    void itemChanged(QTreeWidgetItem* item, int column);
    void showContextMenu(const QPoint& position);

    QTModelManager* m_manager;
    QTreeWidget* m_tree = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    bool m_updating = false;
};

}  // namespace Kavro
