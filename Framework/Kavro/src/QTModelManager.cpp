#include "Kavro/QTModelManager.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "Kavro/CustomModelLogic.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/QTWindowManager.h"
#include "Panelkit/QTTools.h"

namespace Kavro {

QTModelManager::QTModelManager(QObject* parent)
    : QObject(parent), m_lookup(std::make_unique<DesignObjectLookup>()) {
    qRegisterMetaType<Buffer<UUID>>();
    // The lookup's notices come on the thread that changed the scene: queue them here.
    QPointer<QTModelManager> self(this);
    LookupListener listener;
    listener.model_added = [self](const Model& model) {
        const UUID id = model.id();
        QTTools::PostToThread(self, [self, id] {
            emit self->onModelAdded(id);
            self->scheduleSceneChanged();
        });
    };
    listener.model_removed = [self](const UUID& id) {
        QTTools::PostToThread(self, [self, id] {
            emit self->onDeleteModel(id);
            self->scheduleSceneChanged();
        });
    };
    listener.model_changed = [self](const Model& model) {
        const UUID id = model.id();
        QTTools::PostToThread(self, [self, id] {
            emit self->onModelChanged(id);
            self->scheduleSceneChanged();
        });
    };
    listener.selection_changed = [self](const Buffer<UUID>& ids) {
        QTTools::PostToThread(self, [self, ids] {
            const Buffer<UUID> previous = self->m_last_selection;
            self->m_last_selection = ids;
            emit self->onSwapSelectedSignal(previous, ids);
            emit self->onSelectedSignal(ids, true);
        });
    };
    listener.viewport_focus = [self](AutoZoomFocus focus, const Buffer<UUID>& ids) {
        QTTools::PostToThread(self, [self, focus, ids] {
            emit self->viewportFocusRequested(static_cast<int>(focus), ids);
        });
    };
    listener.refresh = [self] {
        QTTools::PostToThread(self, [self] { self->scheduleSceneChanged(); });
    };
    m_listener = m_lookup->addListener(std::move(listener));
}

QTModelManager::~QTModelManager() {
    close();
    m_lookup->removeListener(m_listener);
    // Logic objects may outlive the manager: they forget it and never call back.
    for (CustomModelLogic* logic : m_logic) {
        logic->managerDestroyed();
    }
    m_logic.clear();
    m_menu_callbacks.clear();
}

void QTModelManager::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    // The properties dialog goes first: its pages may hand running work on to be kept, and
    // what is kept ends on the closing signal.
    if (m_dialog) {
        delete m_dialog.data();
    }
    // Work on the scene that outlived its page ends here, while the lookup still exists.
    emit closingSignal();
    // What modules parented to the manager goes while their code is loaded.
    while (!children().isEmpty()) {
        delete children().first();
    }
}

void QTModelManager::scheduleSceneChanged() {
    if (m_change_pending) {
        return;
    }
    m_change_pending = true;
    QTTools::PostToThread(this, [this] {
        m_change_pending = false;
        emit sceneChanged();
    });
}

void QTModelManager::addContextMenuCallback(const UUID& id, ContextMenuCallback* callback) {
    std::unique_ptr<ContextMenuCallback> owned(callback);
    for (auto& entry : m_menu_callbacks) {
        if (entry.first == id) {
            entry.second = std::move(owned);
            return;
        }
    }
    if (owned) {
        m_menu_callbacks.emplace_back(id, std::move(owned));
    }
}

void QTModelManager::removeContextMenuCallback(const UUID& id) {
    std::erase_if(m_menu_callbacks, [&](const auto& entry) { return entry.first == id; });
}

void QTModelManager::buildContextMenu(QMenu& menu, const Buffer<UUID>& ids) {
    HashSet<String> types;
    {
        auto lock = m_lookup->readLock();
        for (const Model& model : m_lookup->getModelsByID(ids)) {
            types.insert(model.typeName());
        }
    }
    for (CustomModelLogic* logic : m_logic) {
        if (types.contains(logic->typeName())) {
            logic->addContextMenuItems(menu, ids);
        }
    }
    for (auto& entry : m_menu_callbacks) {
        entry.second->addContextMenuItems(this, menu, ids);
    }
}

void QTModelManager::runContextMenuAction(QAction* action, const Buffer<UUID>& ids,
                                          const PopupInfo& popup) {
    for (auto& entry : m_menu_callbacks) {
        entry.second->contextMenu(this, action, ids, popup);
    }
}

void QTModelManager::registerModelLogic(CustomModelLogic* logic) {
    if (logic && std::find(m_logic.begin(), m_logic.end(), logic) == m_logic.end()) {
        m_logic.push_back(logic);
    }
}

void QTModelManager::unregisterModelLogic(CustomModelLogic* logic) {
    std::erase(m_logic, logic);
}

CustomModelLogic* QTModelManager::modelLogic(StringView type_name) const {
    // The newest registration for a type wins.
    for (auto it = m_logic.rbegin(); it != m_logic.rend(); ++it) {
        if ((*it)->typeName() == type_name) {
            return *it;
        }
    }
    return nullptr;
}

DesignObjectDialog* QTModelManager::createPropertiesDialog(const UUID& id, QWidget* parent) {
    {
        auto lock = m_lookup->readLock();
        if (!m_lookup->modelOrLayer(id).valid()) {
            return nullptr;
        }
    }
    auto target = QTDesignObject::Create(this, id);
    auto* dialog = new DesignObjectDialog(this, target, parent);
    DesignObjectDialogFactory::DefaultInstance().setupDialog(dialog, target);
    return dialog;
}

void QTModelManager::showProperties(const ShowPropertiesSettings& settings) {
    const bool docked = settings.style == DesignDialogStyle::e_docked ||
                        (settings.style == DesignDialogStyle::e_default &&
                         WindowOptions::dock_design_editors.value());
    // One properties dialog per object: asked again, the open one comes forward (a window stays
    // a window, so that its running work is kept); only a docked one asked for as a window is
    // replaced.
    if (m_dialog && m_dialog->target() && m_dialog->target()->id() == settings.id &&
        (m_dialog->isWindow() || docked)) {
        bringForward(m_dialog);
        return;
    }
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
    }
    DesignObjectDialog* dialog = createPropertiesDialog(settings.id);
    m_dialog = dialog;
    if (!dialog) {
        return;
    }
    if (docked && receivers(SIGNAL(
                      propertiesDialogCreated(DesignObjectDialog*, ShowPropertiesSettings))) > 0) {
        emit propertiesDialogCreated(dialog, settings);
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* window = m_windows ? m_windows->mainWindow() : nullptr;
    PopupInfo origin = settings.popup;
    if (!origin.origin) {
        origin.origin = window;
    }
    // Owned by the main window: it stays above it and closes with it.
    QWidget* owner = window ? window : (origin.origin ? origin.origin->window() : nullptr);
    if (owner) {
        dialog->setParent(owner, Qt::Dialog);
    }
    QTTools::ShowDialog(dialog, origin);
}

void QTModelManager::bringForward(DesignObjectDialog* dialog) {
    if (!dialog->isWindow()) {
        // Docked: the dock shows it again.
        emit propertiesDialogCreated(dialog, ShowPropertiesSettings());
        return;
    }
    if (dialog->isMinimized()) {
        dialog->showNormal();
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QTModelManager::setSelected(const Buffer<UUID>& ids) {
    m_lookup->setSelected(ids, true);
}

}  // namespace Kavro
