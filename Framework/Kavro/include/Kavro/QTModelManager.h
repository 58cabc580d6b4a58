#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "Kavro/ContextMenuCallback.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/KavroExport.h"
#include "Kavro/ShowPropertiesSettings.h"
#include "Plintor/Buffer.h"
#include "Plintor/Resource.h"
#include "Plintor/Time.h"
#include "Plintor/UUID.h"
#include "Scenia/DesignObjectLookup.h"

class QMenu;
class QWidget;

namespace Kavro {

class CustomModelLogic;
class QTWindowManager;

// The user-interface side of one scene: owns its lookup, forwards the lookup's notices to the
// user-interface thread as signals, keeps the model logic and the context-menu callbacks, and
// shows properties dialogs.
class KAVRO_EXPORT QTModelManager : public QObject {
    Q_OBJECT
public:
    explicit QTModelManager(QObject* parent = nullptr);
    ~QTModelManager() override;

    DesignObjectLookup& lookup() { return *m_lookup; }
    const DesignObjectLookup& lookup() const { return *m_lookup; }
    DesignObjectLookup* getLookup() { return m_lookup.get(); }

    QTWindowManager* windowManager() const { return m_windows; }

    // When the scene's output last changed (a finished slice stores the time); its listeners
    // run only when the stored time differs.
    Resource<Time>& timeResource() { return m_time; }
    void setWindowManager(QTWindowManager* windows) { m_windows = windows; }

    // Context menu: the registry owns its callbacks; a second callback under an id replaces
    // the first.
    void addContextMenuCallback(const UUID& id, ContextMenuCallback* callback);
    void add(const UUID& id, ContextMenuCallback* callback) {
        addContextMenuCallback(id, callback);
    }
    void removeContextMenuCallback(const UUID& id);
    void clearContextMenuCallbacks() { m_menu_callbacks.clear(); }
    u32 contextMenuCallbackCount() const { return static_cast<u32>(m_menu_callbacks.size()); }
    // Fills `menu` for `ids` (model logic of their types, then the callbacks).
    void buildContextMenu(QMenu& menu, const Buffer<UUID>& ids);
    // Offers the chosen action to every callback.
    void runContextMenuAction(QAction* action, const Buffer<UUID>& ids, const PopupInfo& popup);

    // Model logic by type name (CustomModelLogic::registerAll / its destructor call these).
    void registerModelLogic(CustomModelLogic* logic);
    void unregisterModelLogic(CustomModelLogic* logic);
    CustomModelLogic* modelLogic(StringView type_name) const;

    // Builds the properties dialog of the object (null when the id names nothing).
    DesignObjectDialog* createPropertiesDialog(const UUID& id, QWidget* parent = nullptr);
    // Builds and shows it as the settings say (docked or as a window); when the object's dialog
    // is already open, brings that one forward instead.
    virtual void showProperties(const ShowPropertiesSettings& settings);
    // The open properties dialog, if any.
    DesignObjectDialog* propertiesDialog() const { return m_dialog; }

    // Selection helpers that also emit the signals.
    void setSelected(const Buffer<UUID>& ids);

    // Ends the work that pages and modules left with the manager, while the lookup and the
    // modules' code still exist: deletes the properties dialog (its pages hand running work
    // on), sends closingSignal, then deletes the objects parented to the manager. Runs once;
    // the destructor runs it when no one did. The program calls it before it unloads modules.
    void close();

signals:
    void onSelectedSignal(Buffer<UUID> selected, bool changed);
    void onSwapSelectedSignal(Buffer<UUID> deselected, Buffer<UUID> selected);
    void onDeleteModel(UUID id);
    void onModelAdded(UUID id);
    void onModelChanged(UUID id);
    // Something in the scene changed (coalesced).
    void sceneChanged();
    void viewportFocusRequested(int focus, Buffer<UUID> ids);
    // A properties dialog was built and wants a place (docked display).
    void propertiesDialogCreated(DesignObjectDialog* dialog, ShowPropertiesSettings settings);
    // The manager closes (close() or its destructor); its lookup still exists and its
    // properties dialog is gone (sent directly, once).
    void closingSignal();

private:
    void scheduleSceneChanged();
    void bringForward(DesignObjectDialog* dialog);

    std::unique_ptr<DesignObjectLookup> m_lookup;
    u64 m_listener = 0;
    QTWindowManager* m_windows = nullptr;
    Resource<Time> m_time;
    std::vector<std::pair<UUID, std::unique_ptr<ContextMenuCallback>>> m_menu_callbacks;
    std::vector<CustomModelLogic*> m_logic;
    QPointer<DesignObjectDialog> m_dialog;
    Buffer<UUID> m_last_selection;
    bool m_change_pending = false;
    bool m_closed = false;
};

}  // namespace Kavro

Q_DECLARE_METATYPE(Kavro::Buffer<Kavro::UUID>)
