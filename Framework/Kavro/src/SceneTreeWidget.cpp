/*
 * Shows the scene's models as a tree that mirrors the lookup's root objects and their children,
 * and rebuilds it in full on every sceneChanged. Selection flows both ways: tree selection goes to
 * the lookup, and the lookup's selection notices re-mark the items. m_updating blocks the echo in
 * both directions. Each item's check box sets the model's design visibility. Double-click and the
 * context menu's Properties entry open the manager's properties dialog, and other menu entries are
 * handed back to the manager. A row of extra buttons sits under the tree.
 */
#include "Kavro/SceneTreeWidget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QtString.h"
#include "Scenia/ModelIterator.h"

namespace Kavro {

namespace {

// Each item carries its model id as text in this role, and that text is the only link from an item
// back to its model.
constexpr int kIdRole = Qt::UserRole + 1;

// A missing or unparsable text yields whatever UUID::FromString returns for it, so callers must
// not rely on the id being valid.
UUID ItemID(const QTreeWidgetItem* item) {
    return UUID::FromString(FromQString(item->data(0, kIdRole).toString()));
}

// Falls back from the model's name to its type name, and then to the literal "Model", so no row is
// ever blank.
QString ModelLabel(const Model& model) {
    QString label = ToQString(model.name());
    if (label.isEmpty()) {
        label = ToQString(StringView(model.typeName()));
    }
    return label.isEmpty() ? QStringLiteral("Model") : label;
}

}  // namespace

SceneTreeWidget::SceneTreeWidget(QTModelManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager) {
    setObjectName("scene_tree");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Stretch factor 1: the tree takes all spare height, and the button row keeps its natural
    // height.
    layout->addWidget(m_tree, 1);
    m_buttons = new QHBoxLayout();
    m_buttons->setContentsMargins(2, 2, 2, 2);
    // The stretch is the row's last entry, and addButton always inserts before it.
    m_buttons->addStretch(1);
    layout->addLayout(m_buttons);

    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &SceneTreeWidget::selectionFromTree);
    connect(m_tree, &QTreeWidget::itemChanged, this, &SceneTreeWidget::itemChanged);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            &SceneTreeWidget::showContextMenu);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_manager->showProperties(
            ShowPropertiesSettings(ItemID(item), DesignDialogStyle::e_default, PopupInfo(m_tree)));
    });
    // Without a manager the tree stays empty and every handler below returns early.
    if (m_manager) {
        connect(m_manager, &QTModelManager::sceneChanged, this, &SceneTreeWidget::rebuild);
        connect(m_manager, &QTModelManager::onSelectedSignal, this,
                [this](Buffer<UUID> ids, bool) { selectionFromScene(ids); });
    }
    rebuild();
}

SceneTreeWidget::~SceneTreeWidget() = default;

void SceneTreeWidget::addButton(Button* button) {
    if (!button) {
        return;
    }
    button->setParent(this);
    // Inserting at count - 1 puts each button just before the trailing stretch. The first button
    // goes to index 0 and the second to index 1, so buttons pack to the left in the order they
    // were added.
    m_buttons->insertWidget(m_buttons->count() - 1, button);
    button->show();
}

// Linear scan over every item comparing id text, so the cost grows with the size of the tree.
QTreeWidgetItem* SceneTreeWidget::itemFor(const UUID& id) const {
    const QString text = ToQString(StringView(id.toString()));
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, kIdRole).toString() == text) {
            return *it;
        }
    }
    return nullptr;
}

void SceneTreeWidget::rebuild() {
    if (!m_manager) {
        return;
    }
    // Clearing, checking and selecting items below fire itemSelectionChanged and itemChanged; the
    // flag keeps those from being written back to the scene.
    m_updating = true;
    m_tree->clear();
    {
        DesignObjectLookup& lookup = m_manager->lookup();
        // The read lock is held for the whole walk, so no model is removed or reparented halfway
        // through building.
        auto lock = lookup.readLock();
        const Buffer<UUID> selected = lookup.selected();
        std::function<void(const Model&, QTreeWidgetItem*)> add = [&](const Model& model,
                                                                      QTreeWidgetItem* parent) {
            // Skipping a model hidden in the tree also skips its whole subtree, because the
            // recursion stops here.
            if (!model.valid() || model.hasFlag(ModelFlag::e_hidden_in_tree)) {
                return;
            }
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
            item->setText(0, ModelLabel(model));
            item->setData(0, kIdRole, ToQString(StringView(model.id().toString())));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, model.isDesignVisible() ? Qt::Checked : Qt::Unchecked);
            const String icon = model.icon();
            if (!icon.empty()) {
                item->setIcon(0, QTIconManager::GetIconResourceBlocking(icon));
            }
            item->setSelected(selected.contains(model.id()));
            for (u32 i = 0; i < model.childCount(); ++i) {
                add(model.child(i), item);
            }
        };
        for (const Model& root : lookup.getRootObjects(true)) {
            add(root, nullptr);
        }
    }
    // Items are expanded after every rebuild, so any collapse the user made is lost on the next
    // scene change.
    m_tree->expandAll();
    m_updating = false;
}

void SceneTreeWidget::selectionFromTree() {
    if (m_updating || !m_manager) {
        return;
    }
    Buffer<UUID> ids;
    for (QTreeWidgetItem* item : m_tree->selectedItems()) {
        ids.push_back(ItemID(item));
    }
    // The lookup then reports the new selection back through onSelectedSignal, which runs
    // selectionFromScene; at that point the items already match.
    m_manager->setSelected(ids);
}

void SceneTreeWidget::selectionFromScene(const Buffer<UUID>& ids) {
    m_updating = true;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        (*it)->setSelected(ids.contains(ItemID(*it)));
    }
    m_updating = false;
}

void SceneTreeWidget::itemChanged(QTreeWidgetItem* item, int column) {
    // Only the check box in column 0 is meaningful; changes during rebuild or a sync are ignored.
    if (m_updating || !m_manager || column != 0) {
        return;
    }
    const UUID id = ItemID(item);
    const bool visible = item->checkState(0) == Qt::Checked;
    DesignObjectLookup& lookup = m_manager->lookup();
    auto lock = lookup.writeLock();
    Model model = lookup.modelOrLayer(id);
    // Writing only when the state really differs keeps a redundant check event from bumping the
    // modified time.
    if (model.valid() && model.isDesignVisible() != visible) {
        model.setDesignVisible(visible);
        model.updateModifiedTime();
    }
}

void SceneTreeWidget::showContextMenu(const QPoint& position) {
    if (!m_manager) {
        return;
    }
    Buffer<UUID> ids;
    for (QTreeWidgetItem* item : m_tree->selectedItems()) {
        ids.push_back(ItemID(item));
    }
    QMenu menu(this);
    QAction* properties = nullptr;
    // Properties is offered only when something is selected, and it always opens the first
    // selected id.
    if (!ids.empty()) {
        properties = menu.addAction(tr("Properties"));
        menu.addSeparator();
    }
    m_manager->buildContextMenu(menu, ids);
    // With nothing selected and no logic or callback adding items, no popup appears at all.
    if (menu.isEmpty()) {
        return;
    }
    QAction* chosen = menu.exec(m_tree->viewport()->mapToGlobal(position));
    if (!chosen) {
        return;
    }
    if (chosen == properties) {
        m_manager->showProperties(
            ShowPropertiesSettings(ids[0], DesignDialogStyle::e_default, PopupInfo(m_tree)));
        return;
    }
    // Every other chosen action is passed to each registered menu callback together with the
    // selected ids.
    m_manager->runContextMenuAction(chosen, ids, PopupInfo(m_tree));
}

}  // namespace Kavro
