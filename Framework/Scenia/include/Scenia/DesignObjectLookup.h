#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/Log.h"
#include "Plintor/LogManager.h"
#include "Plintor/UUID.h"
#include "Scenia/Camera.h"
#include "Scenia/DesignCommand.h"
#include "Scenia/DynamicPointer.h"
#include "Scenia/Model.h"
#include "Scenia/SceneLock.h"
#include "Scenia/SceneTypes.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class Scene;

// Plain callbacks a view installs to follow the scene; each may be empty. They run on the
// thread that made the change, usually under the write lock: queue work, do not lock the scene
// from another thread and wait for it.
struct LookupListener {
    std::function<void(const Model&)> model_added;
    std::function<void(const UUID&)> model_removed;
    std::function<void(const Model&)> model_changed;
    std::function<void(const Buffer<UUID>&)> selection_changed;
    std::function<void(AutoZoomFocus, const Buffer<UUID>&)> viewport_focus;
    std::function<void()> refresh;
};

// Owns every object of one document: the root models (scenes), cameras, selection, the
// undo/redo history and named logs. Read under readLock(), change under writeLock().
class SCENIA_EXPORT DesignObjectLookup {
public:
    DesignObjectLookup();
    DesignObjectLookup(const DesignObjectLookup&) = delete;
    DesignObjectLookup& operator=(const DesignObjectLookup&) = delete;
    virtual ~DesignObjectLookup();

    RLock readLock() const { return RLock(m_lock); }
    WLock writeLock() { return WLock(m_lock); }
    SceneLock* lockPtr() const noexcept { return &m_lock; }

    // Models by id. `include_removed`: also models taken out by removeModel (kept for undo).
    Model model(const UUID& id, bool include_removed = false) const;
    // A model or a scene layer.
    Model modelOrLayer(const UUID& id) const;
    bool hasModelID(const UUID& id) const;
    // Any object by id: model, layer, geometry, material or camera; null when unknown.
    DesignObject* object(const UUID& id) const;
    // Root models in order; without `include_application_owned` the application's own roots
    // (ModelFlag::e_application_owned) are left out.
    Buffer<Model> getRootObjects(bool include_application_owned = true) const;
    // The valid models of those ids, in the ids' order (unknown ids are skipped).
    Buffer<Model> getModelsByID(const Buffer<UUID>& ids) const;
    // Every model of every tree, depth first.
    Buffer<Model> allModels() const;

    // Adds a detached root model (a scene) and its subtree; false when it already has a parent
    // or belongs to a lookup.
    bool addModel(const Model& root, u32 index = 0xFFFFFFFF);
    bool addScene(const Scene& scene);
    // Takes a model out of its tree (kept for restoreModel); false when unknown.
    bool removeModel(const UUID& id);
    // Puts a removed model back where it was (or at the end of the roots).
    bool restoreModel(const UUID& id);
    // Forgets removed models for good.
    void purgeRemoved();

    // Cameras.
    bool hasCamera(const UUID& id) const;
    DynamicPointer<Camera> getCamera(const UUID& id) const;
    // A new camera whose id is the format's id (an existing camera of that id is returned).
    DynamicPointer<Camera> createCamera(const ViewportFormat& format = {});
    Buffer<DynamicPointer<Camera>> cameras() const;

    // Selection (ids of models).
    Buffer<UUID> selected() const;
    virtual void setSelected(const Buffer<UUID>& ids, bool notify = true);
    void clearSelection() { setSelected({}); }
    bool isSelected(const UUID& id) const;

    // The model in focus of the editors, named for default file names: the one set, else the
    // first root of the user's (not application-owned) that has a name; invalid when none.
    Model currentModel() const;
    void setCurrentModel(const Model& model);

    // Runs the command under the write lock and keeps it for undo; clears the redo list.
    virtual bool submit(const DynamicPointer<DesignCommand>& command);
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    TranslatedString undoName() const;
    TranslatedString redoName() const;
    void clearHistory();
    // The document state the history has reached: equal values mean the same commands are
    // applied (undo back to a state gives its value again); 0 before any command.
    u64 historyState() const;
    // How many changes the models went through outside the history (files read, rebuilds,
    // modification stamps); it only grows. Changes made by the history's commands and changes
    // to the application's own trees are not counted.
    u64 untrackedChanges() const;

    // Queries of the shell: models tied to the given ones (here: their descendants), and the
    // models to hide so that only the kept ones show: per root tree (the application's own
    // roots left out), the topmost models that are neither kept nor an ancestor or descendant
    // of a kept one, in tree order.
    virtual Buffer<UUID> relatedObjects(const Buffer<UUID>& ids) const;
    virtual Buffer<UUID> objectsToHide(const Buffer<UUID>& keep) const;

    // Asks the views to frame something.
    void setViewportFocus(AutoZoomFocus focus, const Buffer<UUID>& ids = {});
    // Asks the views to redraw / refresh their trees.
    void refresh();

    // Named logs ("Printer", ...): one shared sink per name.
    virtual LogPtr getLog(StringView name);
    LogManager& logManager() noexcept { return m_logs; }

    // Listeners; returns an id for removeListener.
    u64 addListener(LookupListener listener);
    void removeListener(u64 id);

    // For the scene library: notices from model trees.
    void _registerTree(const Model& root);
    void _unregisterTree(const Model& root, bool deleted);
    void _notifyChanged(const Model& model);
    void _notifyAdded(const Model& model);

private:
    struct Impl;
    template <class Fn>
    void forEachListener(Fn&& fn);

    mutable SceneLock m_lock;
    LogManager m_logs;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Kavro
