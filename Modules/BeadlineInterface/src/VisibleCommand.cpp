/*
 * Implements the undoable show/hide command: perform walks each target and records in m_changed
 * every object whose design visibility it flipped, and reverse flips back just those ids under a
 * write lock.
 */
#include "VisibleCommand.h"

#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

VisibleCommand::VisibleCommand(bool visible, const Buffer<UUID>& targets)
    : DesignCommand(visible ? TR("Visible") : TR("Invisible"), visible ? "visible" : "invisible"),
      m_visible(visible) {
    for (const UUID& id : targets) {
        addTarget(id);
    }
}

bool VisibleCommand::perform(DesignObjectLookup& lookup) {
    WLock lock = lookup.writeLock();
    // Cleared first, so a repeated run records only its own changes for the next undo.
    m_changed.clear();
    auto set = [&](Model& object) {
        if (object.isDesignVisible() != m_visible) {
            object.setDesignVisible(m_visible);
            object.updateModifiedTime();
            m_changed.push_back(object.id());
        }
    };
    for (const UUID& id : targets()) {
        // Showing climbs the parent chain, also showing each ancestor's layer, and stops at the
        // first object that is already in the wanted state; hiding changes only the target itself
        // and then stops.
        for (Model object = lookup.modelOrLayer(id); object.valid(); object = object.parent()) {
            if (object.isVisible() == m_visible) {
                break;
            }
            set(object);
            if (!m_visible) {
                break;
            }
            if (Model layer = object.layer(); layer.valid()) {
                set(layer);
            }
        }
    }
    return true;
}

void VisibleCommand::reverse(DesignObjectLookup& lookup) {
    WLock lock = lookup.writeLock();
    for (const UUID& id : m_changed) {
        if (Model object = lookup.modelOrLayer(id); object.valid()) {
            object.setDesignVisible(!m_visible);
            object.updateModifiedTime();
        }
    }
}

}  // namespace Kavro
