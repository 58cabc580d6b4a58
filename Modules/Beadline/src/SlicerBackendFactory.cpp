/*
 * Keeps a process-wide registry of slicer backends, found by id, that owns the registered
 * pointers. Registering a backend whose id is taken deletes the old one, and clear() deletes them
 * all. Every lookup and change goes through one mutex. The default backend is the one whose id is
 * stored in an application option, or else the first one registered.
 */
#include "Beadline/SlicerBackendFactory.h"

#include <mutex>

namespace Kavro {
namespace {

struct Registry {
    std::mutex mutex;
    Buffer<SlicerBackend*> backends;
};

// Lives until the process ends, when only the pointer storage is released: the backends are
// destroyed by clear() while their code is still loaded.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The caller must hold the mutex. Null entries are skipped, and the first match wins.
SlicerBackend* FindLocked(Registry& registry, StringView id) {
    for (SlicerBackend* backend : registry.backends) {
        if (backend && backend->id() == id) {
            return backend;
        }
    }
    return nullptr;
}

}  // namespace

ApplicationOption<String>& SlicerBackendFactory::defaultBackendOption() {
    static const TranslatedString category = TR("3D Printing");
    static ApplicationOption<String> option(category, TR("Default Slicer Backend"), String());
    return option;
}

void SlicerBackendFactory::registerBackend(SlicerBackend* backend) {
    if (!backend) {
        return;
    }
    Registry& registry = TheRegistry();
    // It is deleted only after the lock is released. A pointer obtained earlier for it is then no
    // longer valid.
    SlicerBackend* replaced = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        for (SlicerBackend* existing : registry.backends) {
            if (existing == backend) {
                return;  // already ours: destroying it would leave a dangling entry
            }
        }
        const StringView id = backend->id();
        bool stored = false;
        for (SlicerBackend*& existing : registry.backends) {
            // The new backend takes the old one's place, so the order, and with it the fallback
            // default, stays the same.
            if (existing && existing->id() == id) {
                replaced = existing;
                existing = backend;
                stored = true;
                break;
            }
        }
        if (!stored) {
            registry.backends.push_back(backend);
        }
    }
    delete replaced;
}

SlicerBackend* SlicerBackendFactory::getBackend(StringView id) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return FindLocked(registry, id);
}

SlicerBackend* SlicerBackendFactory::defaultBackend() {
    // The option is read before the lock is taken.
    const String chosen = defaultBackendOption().value();
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (!chosen.empty()) {
        if (SlicerBackend* backend = FindLocked(registry, chosen)) {
            return backend;
        }
    }
    return registry.backends.empty() ? nullptr : registry.backends[0];
}

// Returns the stored id even when no backend with that id is registered, whereas defaultBackend
// would then fall back to the first one.
String SlicerBackendFactory::defaultBackendID() {
    String chosen = defaultBackendOption().value();
    if (!chosen.empty()) {
        return chosen;
    }
    if (SlicerBackend* backend = defaultBackend()) {
        return String(backend->id());
    }
    return String();
}

// Ids with no registered backend leave the option unchanged.
void SlicerBackendFactory::setDefaultBackendID(StringView id) {
    if (getBackend(id)) {
        defaultBackendOption().set(String(id));
    }
}

// Returns a copy of the pointers; the registry still owns them, and a clear() or a replacement
// invalidates them.
Buffer<SlicerBackend*> SlicerBackendFactory::allBackends() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.backends;
}

void SlicerBackendFactory::clear() {
    Registry& registry = TheRegistry();
    Buffer<SlicerBackend*> backends;
    {
        std::lock_guard lock(registry.mutex);
        backends.swap(registry.backends);
        // Keeps the old capacity for the registrations that follow.
        registry.backends.reserve(backends.capacity());
    }
    // Destroyed outside the lock, in registration order: a destructor may use the registry.
    for (SlicerBackend* backend : backends) {
        delete backend;
    }
}

}  // namespace Kavro
