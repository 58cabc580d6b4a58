#pragma once

#include <memory>

#include "Plintor/Buffer.h"
#include "Plintor/RGBColor.h"
#include "Scenia/DesignObject.h"
#include "Scenia/DynamicPointer.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/SceneTypes.h"

namespace Kavro {

class DesignObjectLookup;

// One node of a scene tree. Parents own their children; the root is owned by the lookup (or by
// the handles while detached). `parent` is cleared when the parent goes away.
struct ModelNode : DesignObject, std::enable_shared_from_this<ModelNode> {
    ModelNode* parent = nullptr;
    Buffer<std::shared_ptr<ModelNode>> children;
    DesignObjectLookup* lookup = nullptr;  // set on roots only
    bool deleted = false;
    bool is_layer = false;
    String icon;
    DynamicPointer<Geometry> geometry;
    DynamicPointer<Material> material;
    MaterialMode material_mode = MaterialMode::e_inherit;
    std::weak_ptr<ModelNode> layer;
    RGBColor layer_color{200, 200, 200, 255};
    // Kept by roots (scenes).
    Buffer<std::shared_ptr<ModelNode>> layers;
    Buffer<DynamicPointer<Geometry>> scene_geometries;
    Buffer<DynamicPointer<Material>> scene_materials;

    ~ModelNode() override {
        for (auto& child : children) {
            if (child && child->parent == this) {
                child->parent = nullptr;
            }
        }
    }

    ModelNode* rootNode() noexcept {
        ModelNode* node = this;
        while (node->parent) {
            node = node->parent;
        }
        return node;
    }
    DesignObjectLookup* owningLookup() noexcept { return rootNode()->lookup; }
};

}  // namespace Kavro
