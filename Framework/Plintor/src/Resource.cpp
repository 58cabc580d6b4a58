/*
 * Lets a resource notify listeners of changes, either plain callbacks kept under an ID or
 * ResourceListener objects. Each listener object owns a shared token pointing at itself, and the
 * resource keeps only a weak reference to it, so a destroyed listener's entry expires instead of
 * dangling. Notifications run on a snapshot, outside the lock.
 */
#include "Plintor/Resource.h"

namespace Kavro {

// The token dies with the listener, which expires every weak entry made from it.
ResourceListener::ResourceListener() : m_token(std::make_shared<ResourceListener*>(this)) {}

ResourceListener::ResourceListener(std::function<void()> callback)
    : m_callback(std::move(callback)), m_token(std::make_shared<ResourceListener*>(this)) {}

ResourceListener::~ResourceListener() = default;

void ResourceListener::resourceChanged() {
    if (m_callback) {
        m_callback();
    }
}

ResourceBase::ResourceBase() = default;
ResourceBase::~ResourceBase() = default;

// IDs increase by one for each listener added, of either kind.
ResourceBase::ListenerID ResourceBase::addListener(std::function<void()> callback) {
    std::lock_guard lock(m_listener_mutex);
    const ListenerID id = m_next_id++;
    m_listeners.push_back(Entry{id, std::move(callback), {}});
    return id;
}

void ResourceBase::removeListener(ListenerID id) {
    std::lock_guard lock(m_listener_mutex);
    m_listeners.removeIf([id](const Entry& e) { return e.id == id; });
}

// call_now runs the listener once, after the lock is released.
void ResourceBase::addListener(ResourceListener* listener, bool call_now) {
    if (!listener) {
        return;
    }
    {
        std::lock_guard lock(m_listener_mutex);
        m_listeners.push_back(Entry{m_next_id++, {}, listener->m_token});
    }
    if (call_now) {
        listener->resourceChanged();
    }
}

void ResourceBase::removeListener(ResourceListener* listener) {
    std::lock_guard lock(m_listener_mutex);
    // Compares the pointer stored in the token, so every entry for that listener is removed.
    m_listeners.removeIf([listener](const Entry& e) {
        auto token = e.listener.lock();
        return token && *token == listener;
    });
}

void ResourceBase::refreshListeners() const {
    // Snapshot, so that listeners may change the list while they run.
    Buffer<Entry> snapshot;
    {
        std::lock_guard lock(m_listener_mutex);
        // Pruning expired entries changes the list from a const method, hence the const_cast.
        auto& self = const_cast<ResourceBase&>(*this);
        self.m_listeners.removeIf(
            [](const Entry& e) { return !e.callback && e.listener.expired(); });
        snapshot = m_listeners;
    }
    for (const Entry& entry : snapshot) {
        if (entry.callback) {
            entry.callback();
        } else if (auto token = entry.listener.lock()) {
            (*token)->resourceChanged();
        }
    }
}

u32 ResourceBase::listenerCount() const {
    std::lock_guard lock(m_listener_mutex);
    u32 count = 0;
    for (const Entry& e : m_listeners) {
        // Expired listener entries not yet pruned are not counted.
        if (e.callback || !e.listener.expired()) {
            ++count;
        }
    }
    return count;
}

}  // namespace Kavro
