/*
 * perform takes the valid models among the ids that are not application-owned, keeping only those
 * with no ancestor also in the set. It removes them under the write lock and drops from the
 * selection any id that no longer resolves. reverse restores exactly the removed ids, in reverse
 * order, and selects them.
 */
#include "DeleteModelsCommand.h"

#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

DeleteModelsCommand::DeleteModelsCommand(const Buffer<UUID>& ids)
    : DesignCommand(TR("Delete")), m_ids(ids) {
    for (const UUID& id : ids) {
        addTarget(id);
    }
}

bool DeleteModelsCommand::perform(DesignObjectLookup& lookup) {
    auto lock = lookup.writeLock();
    Buffer<Model> models;
    for (const UUID& id : m_ids) {
        const Model model = lookup.model(id);
        if (model.valid() && !model.isApplicationOwned()) {
            models.push_back(model);
        }
    }
    Buffer<UUID> taken;
    // Skips a model whose ancestor is also listed, since removing the ancestor takes it along. For
    // example, ids {A, B}, where A is the parent of B, leave taken = {A}.
    for (const Model& model : models) {
        bool below_another = false;
        for (const Model& other : models) {
            below_another =
                below_another || (other.id() != model.id() && other.isAncestorOf(model));
        }
        if (!below_another) {
            taken.push_back(model.id());
        }
    }
    m_removed.clear();
    for (const UUID& id : taken) {
        if (lookup.removeModel(id)) {
            m_removed.push_back(id);
        }
    }
    // When nothing was removed it returns false and leaves the selection untouched.
    if (m_removed.empty()) {
        return false;
    }
    Buffer<UUID> still_selected;
    for (const UUID& id : lookup.selected()) {
        if (lookup.model(id).valid()) {
            still_selected.push_back(id);
        }
    }
    lookup.setSelected(still_selected);
    return true;
}

void DeleteModelsCommand::reverse(DesignObjectLookup& lookup) {
    auto lock = lookup.writeLock();
    // i-- > 0 tests before it decrements, so the loop runs from size-1 down to 0 without unsigned
    // underflow, and an empty list runs no iterations.
    for (u32 i = m_removed.size(); i-- > 0;) {
        lookup.restoreModel(m_removed[i]);
    }
    lookup.setSelected(m_removed);
}

}  // namespace Kavro
