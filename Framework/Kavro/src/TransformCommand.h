#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Matrix.h"
#include "Scenia/DesignCommand.h"

namespace Kavro {

// Applies a change of the scene-space placement to models: each model's complete transform is
// followed by `change` (scene space), so the new local transform is local * P * change * P^-1
// with P the parent's complete transform. Undo restores the old local transforms.
class TransformCommand final : public DesignCommand {
public:
    TransformCommand(const TranslatedString& name, const Buffer<UUID>& ids, const Matrix4d& change);

    bool perform(DesignObjectLookup& lookup) override;
    void reverse(DesignObjectLookup& lookup) override;

private:
    Buffer<UUID> m_ids;
    Matrix4d m_change;
    Buffer<Matrix4d> m_before;
    bool m_done_once = false;
};

}  // namespace Kavro
