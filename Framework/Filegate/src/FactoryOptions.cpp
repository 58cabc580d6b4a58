/*
 * Holds the chosen geometry types as bits of a 32-bit mask, and validates a newly read scene,
 * under its write lock when one is given.
 */
#include "Filegate/FactoryOptions.h"

#include "Scenia/SceneLock.h"

namespace Kavro {

bool FactoryOptions::useValue(GeometryType type) const noexcept {
    // A type whose value is 32 or more has no bit: it reads as unused, and setUseValue ignores it.
    const u32 bit = static_cast<u32>(type);
    return bit < 32 && ((m_geometry_types >> bit) & 1u);
}

void FactoryOptions::setUseValue(GeometryType type, bool use) noexcept {
    const u32 bit = static_cast<u32>(type);
    if (bit < 32) {
        m_geometry_types =
            use ? (m_geometry_types | (1u << bit)) : (m_geometry_types & ~(1u << bit));
    }
}

void FactoryOptions::postProcess(const Model& scene, LogPtr, SceneLock* lock) const {
    WLock guard;
    if (lock) {
        guard = lock->writeLock();
    }
    Model root = scene;
    root.validate(true);
}

}  // namespace Kavro
