/*
 * Keeps the registry of a design's model trees: the ordered root list, an id index over every node
 * and layer in those trees, removed subtrees that can still be restored, cameras, the selection,
 * the current model, the undo/redo history and the listeners. Every method guards this state with
 * one recursive mutex. Listeners are called only after the mutex is released, using a copied
 * snapshot. Commands run through submit, undo and redo under the scene write lock and inside a
 * HistoryScope, so their changes do not count as untracked. Each kept command carries a state
 * number that only grows, which lets historyState tell whether the document still matches a saved
 * point.
 */
#include "Scenia/DesignObjectLookup.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ModelNode.h"
#include "Scenia/Scene.h"

namespace Kavro {

struct DesignObjectLookup::Impl {
    // Guards everything below (the scene lock guards the trees themselves).
    mutable std::recursive_mutex mutex;
    // Top-level trees in order; each one has its lookup pointer set to this object while it is
    // listed here.
    Buffer<std::shared_ptr<ModelNode>> roots;
    // Maps the id of every node and layer in the registered trees to a weak pointer; always read
    // it through find, which drops expired or deleted entries.
    std::unordered_map<UUID, std::weak_ptr<ModelNode>> index;
    // A detached subtree together with where it came from; position is its index among its
    // siblings, or among the roots, at the moment it was removed.
    struct Removed {
        std::shared_ptr<ModelNode> node;
        std::weak_ptr<ModelNode> parent;  // empty: it was a root
        u32 position = 0;
    };
    Buffer<Removed> removed;
    Buffer<DynamicPointer<Camera>> cameras;
    Buffer<UUID> selection;
    // Weak, so naming a model current never keeps a removed or freed node alive.
    std::weak_ptr<ModelNode> current;
    std::vector<DynamicPointer<DesignCommand>> undo;
    std::vector<DynamicPointer<DesignCommand>> redo;
    // The document state each kept command leads to (see historyState), beside undo and redo.
    std::vector<u64> undo_states;
    std::vector<u64> redo_states;
    // Only ever grows, even across undo and clearHistory. For example, submit A gives 1, submit B
    // gives 2, undo leaves historyState at 1, and a new submit C gives 3 rather than 2, so a saved
    // state 2 can never match C.
    u64 last_state = 0;
    // Shared pointers, so a snapshot keeps a listener alive for the rest of a notification even if
    // removeListener runs meanwhile.
    std::vector<std::pair<u64, std::shared_ptr<LookupListener>>> listeners;
    u64 next_listener = 1;

    // Overwrites any earlier entry with the same id. Child nodes are walked recursively, while
    // layers are indexed only for the node that holds them.
    void indexTree(const std::shared_ptr<ModelNode>& node) {
        index[node->id()] = node;
        for (const auto& child : node->children) {
            indexTree(child);
        }
        for (const auto& layer : node->layers) {
            index[layer->id()] = layer;
        }
    }
    // Exact mirror of indexTree; it must visit the same nodes and layers, or stale ids would stay
    // in the index.
    void unindexTree(const ModelNode& node) {
        index.erase(node.id());
        for (const auto& child : node.children) {
            unindexTree(*child);
        }
        for (const auto& layer : node.layers) {
            index.erase(layer->id());
        }
    }
    // Returns null for an unknown id, an expired weak pointer, or a node whose deleted flag is
    // set.
    std::shared_ptr<ModelNode> find(const UUID& id) const {
        auto it = index.find(id);
        if (it == index.end()) {
            return nullptr;
        }
        auto node = it->second.lock();
        return node && !node->deleted ? node : nullptr;
    }
    // Changes outside the history (see untrackedChanges), and the thread that runs a command of
    // the history now (whose changes the history state tells).
    std::atomic<u64> untracked_changes{0};
    // A default-constructed id means no thread is running a history command right now.
    std::atomic<std::thread::id> history_thread{};

    // Counts a change to `node` (null: a model no longer in a tree) unless a command of the
    // history makes it or it belongs to one of the application's own trees.
    void noteChange(ModelNode* node) {
        // Changes made by the thread that is running a command are already covered by the history
        // state.
        if (history_thread.load() == std::this_thread::get_id()) {
            return;
        }
        // Both the node itself and its root are checked, so anything inside an application-owned
        // tree is ignored.
        if (node && (node->hasFlag(ModelFlag::e_application_owned) ||
                     node->rootNode()->hasFlag(ModelFlag::e_application_owned))) {
            return;
        }
        ++untracked_changes;
    }

    // While alive, changes on this thread belong to a command of the history.
    class HistoryScope {
    public:
        // exchange saves whatever thread id was there before, and the destructor puts it back, so
        // nested scopes restore the outer value.
        explicit HistoryScope(Impl& impl)
            : m_impl(impl), m_outer(impl.history_thread.exchange(std::this_thread::get_id())) {}
        ~HistoryScope() { m_impl.history_thread = m_outer; }
        HistoryScope(const HistoryScope&) = delete;
        HistoryScope& operator=(const HistoryScope&) = delete;

    private:
        Impl& m_impl;
        std::thread::id m_outer;
    };

    std::vector<std::shared_ptr<LookupListener>> listenerSnapshot() const {
        std::vector<std::shared_ptr<LookupListener>> out;
        out.reserve(listeners.size());
        for (const auto& entry : listeners) {
            out.push_back(entry.second);
        }
        return out;
    }
};

// Copies the listener list under the mutex, then calls each listener unlocked. A callback that
// adds or removes listeners therefore cannot disturb the loop, and other threads are not blocked
// while callbacks run.
template <class Fn>
void DesignObjectLookup::forEachListener(Fn&& fn) {
    std::vector<std::shared_ptr<LookupListener>> snapshot;
    {
        std::lock_guard guard(m_impl->mutex);
        snapshot = m_impl->listenerSnapshot();
    }
    for (const auto& listener : snapshot) {
        fn(*listener);
    }
}

DesignObjectLookup::DesignObjectLookup() : m_impl(std::make_unique<Impl>()) {}

// Only roots have their lookup cleared; removed subtrees held in the removed list keep whatever
// pointer they have.
DesignObjectLookup::~DesignObjectLookup() {
    // Detach the trees so handles that outlive the lookup do not point back at it.
    for (auto& root : m_impl->roots) {
        root->lookup = nullptr;
    }
}

// Layers are excluded. Removed subtrees are not in the index, so include_removed searches the
// removed list directly, and only by the removed node's own id.
Model DesignObjectLookup::model(const UUID& id, bool include_removed) const {
    std::lock_guard guard(m_impl->mutex);
    if (auto node = m_impl->find(id); node && !node->is_layer) {
        return Model(node);
    }
    if (include_removed) {
        for (const auto& removed : m_impl->removed) {
            if (removed.node->id() == id && !removed.node->deleted) {
                return Model(removed.node);
            }
        }
    }
    return Model();
}

// Unlike model, this also returns layers.
Model DesignObjectLookup::modelOrLayer(const UUID& id) const {
    std::lock_guard guard(m_impl->mutex);
    auto node = m_impl->find(id);
    return node ? Model(node) : Model();
}

bool DesignObjectLookup::hasModelID(const UUID& id) const {
    return model(id).valid();
}

// Search order is the index first, then cameras, then the geometries and materials of every
// registered tree; the first match wins. Removed subtrees are not searched, and the tree walk is
// linear in the number of nodes.
DesignObject* DesignObjectLookup::object(const UUID& id) const {
    std::lock_guard guard(m_impl->mutex);
    if (auto node = m_impl->find(id)) {
        return node.get();
    }
    for (const auto& camera : m_impl->cameras) {
        if (camera->id() == id) {
            return camera.get();
        }
    }
    // Geometries and materials of the trees.
    DesignObject* found = nullptr;
    // std::function lets the lambda call itself. The early return stops further work once a match
    // is found.
    std::function<void(const ModelNode&)> search = [&](const ModelNode& node) {
        if (found) {
            return;
        }
        if (node.geometry && node.geometry->id() == id) {
            found = node.geometry.get();
        } else if (node.material && node.material->id() == id) {
            found = node.material.get();
        }
        for (const auto& g : node.scene_geometries) {
            if (!found && g->id() == id) {
                found = g.get();
            }
        }
        for (const auto& m : node.scene_materials) {
            if (!found && m->id() == id) {
                found = m.get();
            }
        }
        for (const auto& child : node.children) {
            search(*child);
        }
    };
    for (const auto& root : m_impl->roots) {
        search(*root);
    }
    return found;
}

// When include_application_owned is false, roots flagged as application-owned are skipped; nodes
// below the roots are not checked.
Buffer<Model> DesignObjectLookup::getRootObjects(bool include_application_owned) const {
    std::lock_guard guard(m_impl->mutex);
    Buffer<Model> out;
    out.reserve(m_impl->roots.size());
    for (const auto& root : m_impl->roots) {
        if (include_application_owned || !root->hasFlag(ModelFlag::e_application_owned)) {
            out.push_back(Model(root));
        }
    }
    return out;
}

// Keeps the order of ids. Unknown ids, layers and removed models are skipped, and a repeated id
// yields a repeated entry.
Buffer<Model> DesignObjectLookup::getModelsByID(const Buffer<UUID>& ids) const {
    Buffer<Model> out;
    for (const UUID& id : ids) {
        Model m = model(id);
        if (m.valid()) {
            out.push_back(m);
        }
    }
    return out;
}

// Pre-order walk over nodes only, without layers. The std::function is built before the mutex is
// taken, so only the walk itself runs under the lock.
Buffer<Model> DesignObjectLookup::allModels() const {
    Buffer<Model> out;
    std::function<void(const std::shared_ptr<ModelNode>&)> walk =
        [&](const std::shared_ptr<ModelNode>& node) {
            out.push_back(Model(node));
            for (const auto& child : node->children) {
                walk(child);
            }
        };
    std::lock_guard guard(m_impl->mutex);
    for (const auto& root : m_impl->roots) {
        walk(root);
    }
    return out;
}

// Accepts only a free-standing tree: a node that already has a parent, already belongs to a
// lookup, or is a layer is rejected. An index at or past the end appends the tree.
bool DesignObjectLookup::addModel(const Model& root, u32 index) {
    if (!root.valid()) {
        return false;
    }
    const auto& node = root._node();
    if (node->parent || node->lookup || node->is_layer) {
        return false;
    }
    {
        std::lock_guard guard(m_impl->mutex);
        node->lookup = this;
        if (index >= m_impl->roots.size()) {
            m_impl->roots.push_back(node);
        } else {
            m_impl->roots.insert(index, node);
        }
        m_impl->indexTree(node);
    }
    // Counted and announced after the mutex is released; noteChange does not need the mutex
    // because it only touches atomics and the node.
    m_impl->noteChange(node.get());
    forEachListener([&](const LookupListener& l) {
        if (l.model_added) {
            l.model_added(root);
        }
    });
    return true;
}

bool DesignObjectLookup::addScene(const Scene& scene) {
    return addModel(scene);
}

// Works for roots and nested nodes alike. The subtree is kept in the removed list, along with its
// parent and position, so restoreModel can put it back.
bool DesignObjectLookup::removeModel(const UUID& id) {
    std::shared_ptr<ModelNode> node;
    {
        std::lock_guard guard(m_impl->mutex);
        node = m_impl->find(id);
        if (!node || node->is_layer) {
            return false;
        }
        // Counted before the node is detached, while its parent chain still reaches its root and
        // rootNode() can see the application-owned flag.
        m_impl->noteChange(node.get());
        Impl::Removed entry;
        entry.node = node;
        if (ModelNode* parent = node->parent) {
            // The parent is kept weakly. If it is gone by restore time, the node comes back as a
            // root.
            entry.parent = parent->weak_from_this();
            auto& siblings = parent->children;
            for (u32 i = 0; i < siblings.size(); ++i) {
                if (siblings[i] == node) {
                    entry.position = i;
                    siblings.erase(i);
                    break;
                }
            }
            node->parent = nullptr;
        } else {
            auto& roots = m_impl->roots;
            for (u32 i = 0; i < roots.size(); ++i) {
                if (roots[i] == node) {
                    entry.position = i;
                    roots.erase(i);
                    break;
                }
            }
            node->lookup = nullptr;
        }
        m_impl->unindexTree(*node);
        // Only the removed id itself is dropped from the selection.
        m_impl->selection.removeIf([&](const UUID& s) { return s == id; });
        m_impl->removed.push_back(std::move(entry));
    }
    forEachListener([&](const LookupListener& l) {
        if (l.model_removed) {
            l.model_removed(id);
        }
    });
    return true;
}

// The entry leaves the removed list even when the node has since been deleted, in which case false
// is returned. If the old parent is gone or deleted, the node returns as a root. The position is
// clamped: a node removed at index 3 of a list that now has 2 entries is appended at index 2.
bool DesignObjectLookup::restoreModel(const UUID& id) {
    std::shared_ptr<ModelNode> node;
    {
        std::lock_guard guard(m_impl->mutex);
        auto& removed = m_impl->removed;
        u32 i = 0;
        for (; i < removed.size(); ++i) {
            if (removed[i].node->id() == id) {
                break;
            }
        }
        if (i == removed.size()) {
            return false;
        }
        Impl::Removed entry = removed[i];
        removed.erase(i);
        node = entry.node;
        if (node->deleted) {
            return false;
        }
        auto parent = entry.parent.lock();
        if (parent && !parent->deleted) {
            auto& siblings = parent->children;
            node->parent = parent.get();
            if (entry.position >= siblings.size()) {
                siblings.push_back(node);
            } else {
                siblings.insert(entry.position, node);
            }
        } else {
            auto& roots = m_impl->roots;
            node->lookup = this;
            if (entry.position >= roots.size()) {
                roots.push_back(node);
            } else {
                roots.insert(entry.position, node);
            }
        }
        m_impl->indexTree(node);
    }
    m_impl->noteChange(node.get());
    Model restored(node);
    forEachListener([&](const LookupListener& l) {
        if (l.model_added) {
            l.model_added(restored);
        }
    });
    return true;
}

// Drops the lookup's references to removed subtrees; after this, restoreModel returns false for
// them.
void DesignObjectLookup::purgeRemoved() {
    std::lock_guard guard(m_impl->mutex);
    m_impl->removed.clear();
}

bool DesignObjectLookup::hasCamera(const UUID& id) const {
    return getCamera(id).get() != nullptr;
}

DynamicPointer<Camera> DesignObjectLookup::getCamera(const UUID& id) const {
    std::lock_guard guard(m_impl->mutex);
    for (const auto& camera : m_impl->cameras) {
        if (camera->id() == id) {
            return camera;
        }
    }
    return {};
}

// Returns the existing camera when format.id is already known, ignoring the rest of format;
// otherwise creates and keeps a new one.
DynamicPointer<Camera> DesignObjectLookup::createCamera(const ViewportFormat& format) {
    std::lock_guard guard(m_impl->mutex);
    for (const auto& camera : m_impl->cameras) {
        if (camera->id() == format.id) {
            return camera;
        }
    }
    auto camera = DynamicPointer<Camera>::Create(format);
    m_impl->cameras.push_back(camera);
    return camera;
}

Buffer<DynamicPointer<Camera>> DesignObjectLookup::cameras() const {
    std::lock_guard guard(m_impl->mutex);
    return m_impl->cameras;
}

Buffer<UUID> DesignObjectLookup::selected() const {
    std::lock_guard guard(m_impl->mutex);
    return m_impl->selection;
}

// Drops duplicates and ids that find cannot resolve, and keeps first-seen order. For example, {A,
// B, A, X} with X unknown becomes {A, B}. Layers can be selected, because find covers them. With
// notify false the listeners are not told.
void DesignObjectLookup::setSelected(const Buffer<UUID>& ids, bool notify) {
    Buffer<UUID> selection;
    {
        std::lock_guard guard(m_impl->mutex);
        for (const UUID& id : ids) {
            if (!selection.contains(id) && m_impl->find(id)) {
                selection.push_back(id);
            }
        }
        m_impl->selection = selection;
    }
    if (notify) {
        forEachListener([&](const LookupListener& l) {
            if (l.selection_changed) {
                l.selection_changed(selection);
            }
        });
    }
}

bool DesignObjectLookup::isSelected(const UUID& id) const {
    std::lock_guard guard(m_impl->mutex);
    return m_impl->selection.contains(id);
}

// Falls back when no current model is set, or when it has been deleted or freed.
Model DesignObjectLookup::currentModel() const {
    std::lock_guard guard(m_impl->mutex);
    if (auto node = m_impl->current.lock(); node && !node->deleted) {
        return Model(node);
    }
    // Else the scene's first named model of the user's (file names are made from it).
    for (const auto& root : m_impl->roots) {
        if (!root->deleted && !root->hasFlag(ModelFlag::e_application_owned)) {
            Model model(root);
            if (!model.name().empty()) {
                return model;
            }
        }
    }
    return Model();
}

void DesignObjectLookup::setCurrentModel(const Model& model) {
    std::lock_guard guard(m_impl->mutex);
    m_impl->current = model._node();
}

// The write lock is held across perform and the history update. A command whose perform fails
// leaves both stacks untouched. On success the redo stack is cleared. A command with a non-empty
// key equal to the last one's key, which the last one agrees to combine with, merges into that
// entry; the entry then takes a fresh state number (for example, two drags with the same key give
// one entry whose state goes from 1 to 2).
bool DesignObjectLookup::submit(const DynamicPointer<DesignCommand>& command) {
    if (!command) {
        return false;
    }
    WLock lock = writeLock();
    bool performed;
    {
        const Impl::HistoryScope scope(*m_impl);
        performed = command->perform(*this);
    }
    if (!performed) {
        return false;
    }
    std::lock_guard guard(m_impl->mutex);
    m_impl->redo.clear();
    m_impl->redo_states.clear();
    if (!m_impl->undo.empty()) {
        DesignCommand& last = *m_impl->undo.back();
        if (!command->key().empty() && last.key() == command->key() && last.combineWith(*command)) {
            m_impl->undo_states.back() = ++m_impl->last_state;
            return true;
        }
    }
    m_impl->undo.push_back(command);
    m_impl->undo_states.push_back(++m_impl->last_state);
    return true;
}

// The command and its state number move to the redo side before reverse runs; the result of
// reverse is not checked.
bool DesignObjectLookup::undo() {
    WLock lock = writeLock();
    DynamicPointer<DesignCommand> command;
    {
        std::lock_guard guard(m_impl->mutex);
        if (m_impl->undo.empty()) {
            return false;
        }
        command = m_impl->undo.back();
        m_impl->undo.pop_back();
        m_impl->redo_states.push_back(m_impl->undo_states.back());
        m_impl->undo_states.pop_back();
    }
    {
        const Impl::HistoryScope scope(*m_impl);
        command->reverse(*this);
    }
    std::lock_guard guard(m_impl->mutex);
    m_impl->redo.push_back(command);
    return true;
}

// Mirror of undo; the return value of perform is ignored here, unlike in submit.
bool DesignObjectLookup::redo() {
    WLock lock = writeLock();
    DynamicPointer<DesignCommand> command;
    {
        std::lock_guard guard(m_impl->mutex);
        if (m_impl->redo.empty()) {
            return false;
        }
        command = m_impl->redo.back();
        m_impl->redo.pop_back();
        m_impl->undo_states.push_back(m_impl->redo_states.back());
        m_impl->redo_states.pop_back();
    }
    {
        const Impl::HistoryScope scope(*m_impl);
        command->perform(*this);
    }
    std::lock_guard guard(m_impl->mutex);
    m_impl->undo.push_back(command);
    return true;
}

bool DesignObjectLookup::canUndo() const {
    std::lock_guard guard(m_impl->mutex);
    return !m_impl->undo.empty();
}

bool DesignObjectLookup::canRedo() const {
    std::lock_guard guard(m_impl->mutex);
    return !m_impl->redo.empty();
}

TranslatedString DesignObjectLookup::undoName() const {
    std::lock_guard guard(m_impl->mutex);
    return m_impl->undo.empty() ? TranslatedString() : m_impl->undo.back()->displayName();
}

TranslatedString DesignObjectLookup::redoName() const {
    std::lock_guard guard(m_impl->mutex);
    return m_impl->redo.empty() ? TranslatedString() : m_impl->redo.back()->displayName();
}

// last_state is not reset, so state numbers given out after clearing never repeat earlier ones.
void DesignObjectLookup::clearHistory() {
    std::lock_guard guard(m_impl->mutex);
    m_impl->undo.clear();
    m_impl->redo.clear();
    m_impl->undo_states.clear();
    m_impl->redo_states.clear();
}

// 0 when the undo stack is empty. Compare it with a value saved earlier to see whether the
// document is back at that point.
u64 DesignObjectLookup::historyState() const {
    std::lock_guard guard(m_impl->mutex);
    return m_impl->undo_states.empty() ? 0 : m_impl->undo_states.back();
}

// Read without the mutex; the counter is atomic and only ever grows.
u64 DesignObjectLookup::untrackedChanges() const {
    return m_impl->untracked_changes.load();
}

// Each valid id plus all of its descendants, without duplicates, in first-seen order.
Buffer<UUID> DesignObjectLookup::relatedObjects(const Buffer<UUID>& ids) const {
    Buffer<UUID> out;
    std::function<void(const Model&)> add = [&](const Model& m) {
        if (!out.contains(m.id())) {
            out.push_back(m.id());
        }
        for (u32 i = 0; i < m.childCount(); ++i) {
            add(m.child(i));
        }
    };
    for (const UUID& id : ids) {
        Model m = model(id);
        if (m.valid()) {
            add(m);
        }
    }
    return out;
}

// For example, with roots R1 (children A and B) and R2, and keep = {A}: R1 is an ancestor of A, so
// it is searched; A stays; B and R2 are returned. Application-owned roots are never returned, and
// an empty keep returns every user root.
Buffer<UUID> DesignObjectLookup::objectsToHide(const Buffer<UUID>& keep) const {
    const Buffer<Model> kept = getModelsByID(keep);
    Buffer<UUID> out;
    // A kept model (and so everything below it) stays; an ancestor of a kept model stays and
    // is searched further; anything else is hidden whole.
    std::function<void(const Model&)> visit = [&](const Model& model) {
        bool ancestor = false;
        for (const Model& k : kept) {
            if (k == model) {
                return;
            }
            ancestor = ancestor || model.isAncestorOf(k);
        }
        if (!ancestor) {
            out.push_back(model.id());
            return;
        }
        for (u32 i = 0; i < model.childCount(); ++i) {
            visit(model.child(i));
        }
    };
    for (const Model& root : getRootObjects(false)) {
        visit(root);
    }
    return out;
}

void DesignObjectLookup::setViewportFocus(AutoZoomFocus focus, const Buffer<UUID>& ids) {
    forEachListener([&](const LookupListener& l) {
        if (l.viewport_focus) {
            l.viewport_focus(focus, ids);
        }
    });
}

void DesignObjectLookup::refresh() {
    forEachListener([&](const LookupListener& l) {
        if (l.refresh) {
            l.refresh();
        }
    });
}

LogPtr DesignObjectLookup::getLog(StringView name) {
    return m_logs.getLog(name);
}

// Ids start at 1 and increase by one for each listener added.
u64 DesignObjectLookup::addListener(LookupListener listener) {
    std::lock_guard guard(m_impl->mutex);
    const u64 id = m_impl->next_listener++;
    m_impl->listeners.emplace_back(id, std::make_shared<LookupListener>(std::move(listener)));
    return id;
}

// An unknown id does nothing. A notification already in progress may still call the removed
// listener from its snapshot.
void DesignObjectLookup::removeListener(u64 id) {
    std::lock_guard guard(m_impl->mutex);
    auto& listeners = m_impl->listeners;
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    listeners.end());
}

// Only indexes the tree and announces it; the root list and lookup pointers are left unchanged.
void DesignObjectLookup::_registerTree(const Model& root) {
    if (!root.valid()) {
        return;
    }
    {
        std::lock_guard guard(m_impl->mutex);
        m_impl->indexTree(root._node());
    }
    _notifyAdded(root);
}

// Counted before unindexing, while the node's root chain is still intact. Only a parentless node
// is removed from the root list. The subtree does not go to the removed list, so restoreModel
// cannot bring it back.
void DesignObjectLookup::_unregisterTree(const Model& root, bool deleted) {
    if (!root._node()) {
        return;
    }
    const UUID id = root._node()->id();
    m_impl->noteChange(root._node().get());
    {
        std::lock_guard guard(m_impl->mutex);
        const auto& node = root._node();
        m_impl->unindexTree(*node);
        if (!node->parent) {
            m_impl->roots.removeIf([&](const std::shared_ptr<ModelNode>& r) { return r == node; });
            node->lookup = nullptr;
        }
        // Drops every selected id that no longer resolves, which covers all nodes and layers of
        // the unregistered subtree.
        m_impl->selection.removeIf([&](const UUID& s) { return !m_impl->find(s); });
    }
    (void)deleted;
    forEachListener([&](const LookupListener& l) {
        if (l.model_removed) {
            l.model_removed(id);
        }
    });
}

void DesignObjectLookup::_notifyChanged(const Model& model) {
    m_impl->noteChange(model._node().get());
    forEachListener([&](const LookupListener& l) {
        if (l.model_changed) {
            l.model_changed(model);
        }
    });
}

void DesignObjectLookup::_notifyAdded(const Model& model) {
    m_impl->noteChange(model._node().get());
    forEachListener([&](const LookupListener& l) {
        if (l.model_added) {
            l.model_added(model);
        }
    });
}

}  // namespace Kavro
