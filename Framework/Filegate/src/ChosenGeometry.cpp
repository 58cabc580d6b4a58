/*
 * Walks the geometries of the models chosen for a write and answers whether any of them holds
 * primitives. WriteFile uses the second function to refuse a geometry format before any work is
 * done.
 */
#include "ChosenGeometry.h"

#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

bool ForEachChosenGeometry(const FactoryParameters& parameters,
                           const ModelIterator::GeometryCallback& visit) {
    // With no lookup there is nothing to walk, so the walk counts as finished rather than stopped.
    if (!parameters.lookup) {
        return true;
    }
    RLock lock = parameters.lookup->readLock();
    for (const UUID& id : parameters.models) {
        const Model root = parameters.lookup->model(id);
        if (!root.valid()) {
            continue;
        }
        ModelIterator iterator(root);
        iterator.setVisibleOnly(parameters.visible_only);
        iterator.setFilter(
            [&](const Model& m) { return !parameters.excluded_types.contains(m.typeName()); });
        if (!iterator.parseAll(visit)) {
            return false;
        }
    }
    return true;
}

bool ChosenModelsHoldGeometry(const FactoryParameters& parameters) {
    // The callback returns false at the first geometry that has vertices and primitives, which
    // stops the walk; so a stopped walk means one was found.
    return !ForEachChosenGeometry(
        parameters, [](const Model&, const DynamicPointer<Geometry>& geometry) {
            const bool found = geometry->vertexCount() > 0 &&
                               (geometry->primitiveCount(PrimitiveProperty::e_definition) > 0 ||
                                geometry->primitiveCount(PrimitiveProperty::e_render) > 0);
            return !found;
        });
}

}  // namespace Kavro
