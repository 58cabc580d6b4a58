#pragma once

#include <functional>

#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/UUID.h"
#include "Scenia/DesignCommand.h"
#include "Scenia/Model.h"

namespace Kavro {

// Creates one model: a new root scene (no parent) or a child of the parent, named and set up
// by the setup callback before it shows. The created ids stay with the command: undo takes the
// models out, redo puts the same models back.
class BEADLINEINTERFACE_EXPORT NewModelCommand final : public DesignCommand {
public:
    using SetupCallback = std::function<void(Model&)>;

    // `parent`: the null id for a new root scene.
    NewModelCommand(const TranslatedString& name, const UUID& parent, SetupCallback setup);

    bool perform(DesignObjectLookup& lookup) override;
    void reverse(DesignObjectLookup& lookup) override;

    // The models made by the first run.
    const Buffer<UUID>& createdIDs() const noexcept { return targets(); }

private:
    Model create(DesignObjectLookup& lookup, const UUID& id);

    SetupCallback m_setup;
    TranslatedString m_name;
    UUID m_parent;
};

}  // namespace Kavro
