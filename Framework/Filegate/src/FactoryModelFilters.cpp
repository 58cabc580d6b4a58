/*
 * Narrows a list of model ids to those a lookup knows, or to those with geometry below them.
 * Candidate order and duplicates are kept, and the result is empty without a lookup.
 */
#include "Filegate/FactoryModelFilters.h"

#include "Scenia/DesignObjectLookup.h"

namespace Kavro::FactoryModelFilters {

Buffer<UUID> FilterGeometryModels(DesignObjectLookup* lookup, const Buffer<UUID>& candidates) {
    Buffer<UUID> out;
    if (!lookup) {
        return out;
    }
    for (const UUID& id : candidates) {
        const Model model = lookup->model(id);
        if (model.valid() && model.hasGeometryDescendent()) {
            out.push_back(id);
        }
    }
    return out;
}

Buffer<UUID> FilterValidModels(DesignObjectLookup* lookup, const Buffer<UUID>& candidates) {
    Buffer<UUID> out;
    if (!lookup) {
        return out;
    }
    for (const UUID& id : candidates) {
        // Only asks whether the id is known, with no geometry test, unlike FilterGeometryModels.
        if (lookup->hasModelID(id)) {
            out.push_back(id);
        }
    }
    return out;
}

}  // namespace Kavro::FactoryModelFilters
