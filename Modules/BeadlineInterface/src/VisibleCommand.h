#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"
#include "Scenia/DesignCommand.h"

namespace Kavro {

// Shows or hides models and layers. Showing a model also shows its hidden ancestors and its
// direct layer, so that it really is visible. Undo gives exactly the objects it changed their
// old state back.
class BEADLINEINTERFACE_EXPORT VisibleCommand final : public DesignCommand {
public:
    VisibleCommand(bool visible, const Buffer<UUID>& targets = {});

    // Kept even when nothing needed a change, so the step shows in the history.
    bool perform(DesignObjectLookup& lookup) override;
    void reverse(DesignObjectLookup& lookup) override;

    bool visible() const noexcept { return m_visible; }
    // The objects the last run changed.
    const Buffer<UUID>& changed() const noexcept { return m_changed; }

private:
    Buffer<UUID> m_changed;
    bool m_visible;
};

}  // namespace Kavro
