#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "Plintor/Buffer.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/Types.h"

namespace Kavro {

class ResourceBase;

// Equality for change detection: NaN equals NaN, so storing NaN twice is no change.
template <class T>
bool ResourceValuesEqual(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a == b || (a != a && b != b);
    } else {
        return a == b;
    }
}

// An object told when a resource changes. A resource forgets a listener when the listener is
// destroyed, so a listener may die first.
class PLINTOR_EXPORT ResourceListener {
public:
    ResourceListener();
    explicit ResourceListener(std::function<void()> callback);
    ResourceListener(const ResourceListener&) = delete;
    ResourceListener& operator=(const ResourceListener&) = delete;
    virtual ~ResourceListener();

    // Called after a resource it listens to changed; calls the callback by default.
    virtual void resourceChanged();
    void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }

private:
    friend class ResourceBase;

    // Equality for change detection: NaN equals NaN, so storing NaN twice is no change.
    template <class T>
    bool ResourceValuesEqual(const T& a, const T& b) {
        if constexpr (std::is_floating_point_v<T>) {
            return a == b || (a != a && b != b);
        } else {
            return a == b;
        }
    }
    std::function<void()> m_callback;
    std::shared_ptr<ResourceListener*> m_token;
};

// Something with listeners: options, application resources.
class PLINTOR_EXPORT ResourceBase {
public:
    using ListenerID = u64;

    ResourceBase();
    ResourceBase(const ResourceBase&) = delete;
    ResourceBase& operator=(const ResourceBase&) = delete;
    virtual ~ResourceBase();

    // Adds a callback; the id removes it again.
    ListenerID addListener(std::function<void()> callback);
    void removeListener(ListenerID id);
    // Adds a listener object (not owned); with `call_now` it is called once right away.
    void addListener(ResourceListener* listener, bool call_now = false);
    void removeListener(ResourceListener* listener);
    // Calls every listener, in the order they were added. Listeners may add or remove
    // listeners while they run; those changes apply from the next refresh.
    void refreshListeners() const;
    u32 listenerCount() const;

protected:
    // Called after a subclass stored a changed value (before the listeners run).
    virtual void valueStored() {}
    // Called before the value is read or written (an option makes sure its saved value is
    // loaded).
    virtual void prepareAccess() const {}

private:
    struct Entry {
        ListenerID id = 0;
        std::function<void()> callback;
        std::weak_ptr<ResourceListener*> listener;
    };
    mutable std::mutex m_listener_mutex;
    Buffer<Entry> m_listeners;
    ListenerID m_next_id = 1;
};

// A value with listeners: set() notifies only when the value changes.
template <class T>
class Resource : public ResourceBase {
public:
    Resource() = default;
    explicit Resource(T value) : m_value(std::move(value)) {}

    T value() const {
        prepareAccess();
        std::lock_guard lock(m_value_mutex);
        return m_value;
    }
    // Stores the value and refreshes the listeners when it differs; returns whether it did.
    bool set(const T& value) {
        if (!assign(value)) {
            return false;
        }
        refreshListeners();
        return true;
    }
    // Stores the value without telling the listeners; returns whether it differed.
    bool assign(const T& value) {
        prepareAccess();
        {
            std::lock_guard lock(m_value_mutex);
            if (ResourceValuesEqual(m_value, value)) {
                return false;
            }
            m_value = value;
        }
        valueStored();
        return true;
    }

protected:
    mutable std::mutex m_value_mutex;
    T m_value{};
};

}  // namespace Kavro
