/*
 * Moves models by a scene-space change, recording each model's old local transform first so that
 * reverse can put it back. perform and reverse each hold the lookup's write lock for the whole
 * pass. m_before is rebuilt on every perform and is indexed in step with m_ids.
 */
#include "TransformCommand.h"

#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

TransformCommand::TransformCommand(const TranslatedString& name, const Buffer<UUID>& ids,
                                   const Matrix4d& change)
    : DesignCommand(name, "transform"), m_ids(ids), m_change(change) {
    for (const UUID& id : ids) {
        addTarget(id);
    }
}

bool TransformCommand::perform(DesignObjectLookup& lookup) {
    auto lock = lookup.writeLock();
    m_before.clear();
    bool changed = false;
    for (const UUID& id : m_ids) {
        Model model = lookup.model(id);
        // A placeholder keeps m_before aligned with m_ids for a model that is missing now.
        if (!model.valid()) {
            m_before.push_back(Matrix4d::Identity());
            continue;
        }
        const Matrix4d local = model.getTransform();
        m_before.push_back(local);
        bool ok = false;
        const Matrix4d parent = model.getParentTransform();
        const Matrix4d parent_inverse = parent.inverse(&ok);
        // A parent transform that cannot be inverted leaves this model unchanged, although its old
        // transform is still recorded.
        if (!ok) {
            continue;
        }
        model.setTransform(local * parent * m_change * parent_inverse);
        model.updateDesignModifiedTime();
        changed = true;
    }
    m_done_once = true;
    // True only if at least one model was actually moved.
    return changed;
}

void TransformCommand::reverse(DesignObjectLookup& lookup) {
    auto lock = lookup.writeLock();
    // Index-wise restore; models that have gone missing since perform are skipped.
    for (u32 i = 0; i < m_ids.size() && i < m_before.size(); ++i) {
        Model model = lookup.model(m_ids[i]);
        if (model.valid()) {
            model.setTransform(m_before[i]);
            model.updateDesignModifiedTime();
        }
    }
}

}  // namespace Kavro
