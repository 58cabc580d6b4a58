#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/UUID.h"
#include "Scenia/DesignCommand.h"

namespace Kavro {

// Takes models (with their subtrees) out of the scene as one step; undo puts them back where
// they were and selects them again. Models below another of the ids go with it.
class DeleteModelsCommand final : public DesignCommand {
public:
    explicit DeleteModelsCommand(const Buffer<UUID>& ids);

    bool perform(DesignObjectLookup& lookup) override;
    void reverse(DesignObjectLookup& lookup) override;

private:
    Buffer<UUID> m_ids;
    Buffer<UUID> m_removed;  // in the order taken out
};

}  // namespace Kavro
