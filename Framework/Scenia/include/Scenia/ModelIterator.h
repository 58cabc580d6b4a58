#pragma once

#include <functional>

#include "Scenia/DynamicPointer.h"
#include "Scenia/Geometry.h"
#include "Scenia/Model.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

// Walks a model and its descendants depth first (a model before its children, children in
// order) and calls back once per model that has a geometry. A filter may leave out a model with
// its subtree; the callback returns false to stop the walk.
class SCENIA_EXPORT ModelIterator {
public:
    using GeometryCallback = std::function<bool(const Model&, const DynamicPointer<Geometry>&)>;
    using ModelFilter = std::function<bool(const Model&)>;

    explicit ModelIterator(const Model& root = Model());

    void setRoot(const Model& root) { m_root = root; }
    // Applied to the root too.
    void setFilter(ModelFilter filter) { m_filter = std::move(filter); }
    // Leave out models that are not visible (isVisible) with their subtrees.
    void setVisibleOnly(bool visible_only) { m_visible_only = visible_only; }

    // False when the callback stopped the walk.
    bool parseAll(const GeometryCallback& callback) const;
    static bool parseAll(const Model& root, const GeometryCallback& callback);

private:
    bool visit(const Model& model, const GeometryCallback& callback) const;

    Model m_root;
    ModelFilter m_filter;
    bool m_visible_only = false;
};

using BasicModelIterator = ModelIterator;

}  // namespace Kavro
