#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/UUID.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class DesignObjectLookup;

// A change of the scene that can be undone. DesignObjectLookup::submit runs perform() under
// the write lock and keeps the command; undo calls reverse(), redo perform() again.
class SCENIA_EXPORT DesignCommand {
public:
    explicit DesignCommand(const TranslatedString& display_name, StringView key = {});
    virtual ~DesignCommand();

    // Applies the change; false when nothing was changed (the command is then not kept).
    virtual bool perform(DesignObjectLookup& lookup) = 0;
    // Takes the change back.
    virtual void reverse(DesignObjectLookup& lookup) = 0;
    // Asked of the last kept command when `next` is submitted after it: true when this command
    // absorbed `next` (already performed by then), which is then not kept on its own.
    virtual bool combineWith(const DesignCommand& next);

    const TranslatedString& displayName() const noexcept { return m_display_name; }
    // Commands with the same non-empty key may combine (for example drags of one slider).
    const String& key() const noexcept { return m_key; }
    void addTarget(const UUID& id);
    const Buffer<UUID>& targets() const noexcept { return m_targets; }

private:
    TranslatedString m_display_name;
    String m_key;
    Buffer<UUID> m_targets;
};

}  // namespace Kavro
