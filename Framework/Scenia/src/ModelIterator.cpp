/*
 * Walks a model tree depth first, each parent before its children, and hands every model that has
 * geometry to a callback. Invalid models, hidden ones when visible-only is set, and filtered-out
 * models are skipped together with their whole subtree. A callback returning false stops the walk
 * and makes it return false.
 */
#include "Scenia/ModelIterator.h"

namespace Kavro {

ModelIterator::ModelIterator(const Model& root) : m_root(root) {}

bool ModelIterator::parseAll(const GeometryCallback& callback) const {
    return visit(m_root, callback);
}

bool ModelIterator::parseAll(const Model& root, const GeometryCallback& callback) {
    return ModelIterator(root).parseAll(callback);
}

bool ModelIterator::visit(const Model& model, const GeometryCallback& callback) const {
    if (!model.valid()) {
        return true;
    }
    if (m_visible_only && !model.isVisible()) {
        return true;
    }
    if (m_filter && !m_filter(model)) {
        return true;
    }
    if (DynamicPointer<Geometry> geometry = model.getGeometry()) {
        if (!callback(model, geometry)) {
            return false;
        }
    }
    const u32 count = model.childCount();
    for (u32 i = 0; i < count; ++i) {
        if (!visit(model.child(i), callback)) {
            return false;
        }
    }
    return true;
}

}  // namespace Kavro
