#pragma once

#include <memory>

#include "Plintor/Bounds.h"
#include "Plintor/Buffer.h"
#include "Plintor/Matrix.h"
#include "Plintor/RGBColor.h"
#include "Plintor/String.h"
#include "Plintor/Time.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/UUID.h"
#include "Scenia/DynamicPointer.h"
#include "Scenia/SceneTypes.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class DesignObject;
class DesignObjectLookup;
class Geometry;
class JSONNode;
class Material;
struct ModelNode;

// A cheap, copyable handle to one node of a scene tree. The tree (and through it the scene
// lookup) owns the node; a handle keeps the node's memory alive but valid() turns false once
// the node is deleted from its tree. Handles are not synchronised: change a scene under its
// lookup's write lock and read it under a read lock.
//
// Transforms use the row-vector convention: complete = local * parent's complete.
class SCENIA_EXPORT Model {
public:
    Model() noexcept;
    Model(const Model& other) noexcept;
    Model(Model&& other) noexcept;
    Model& operator=(const Model& other) noexcept;
    Model& operator=(Model&& other) noexcept;
    ~Model();

    // A new detached root node (owned by the returned handle until it is added to a lookup or
    // made a child).
    static Model CreateRoot(StringView type_name = {});

    bool valid() const noexcept;
    explicit operator bool() const noexcept { return valid(); }
    // The null UUID for an invalid handle.
    UUID id() const noexcept;
    // The node's common scene-object part; null for an invalid handle.
    DesignObject* object() const noexcept;

    String typeName() const;
    void setTypeName(StringView type_name);
    TranslatedString name() const;
    void setName(const TranslatedString& name);
    void setName(StringView name);
    String icon() const;
    void setIcon(StringView icon);

    // Own visibility, and the effective one: own, every ancestor's and the layer's.
    bool isDesignVisible() const;
    void setDesignVisible(bool visible);
    bool isVisible() const;

    // Flags (ModelFlag bits).
    u32 flags() const;
    bool hasFlag(u32 flag) const;
    void setFlag(u32 flag, bool on);
    bool isApplicationOwned() const { return hasFlag(ModelFlag::e_application_owned); }

    // Tree.
    Model parent() const;
    Model root() const;
    u32 childCount() const;
    // An invalid handle when `index` is out of range.
    Model child(u32 index) const;
    Model getChild(u32 index) const { return child(index); }
    Buffer<Model> children() const;
    // Index among the parent's children; 0xFFFFFFFF for a root.
    u32 indexInParent() const;
    // Appends a new child (or inserts it at `index`).
    Model createChild(u32 index = 0xFFFFFFFF);
    // Moves `child` (and its subtree) under this model; refuses cycles and invalid handles.
    bool addChild(const Model& child, u32 index = 0xFFFFFFFF);
    // Takes the child out of the tree without deleting it (for undo); returns it.
    Model detachChild(u32 index);
    // Deletes a child and its subtree: their handles turn invalid.
    bool deleteChild(u32 index);
    void deleteChildren();
    bool isAncestorOf(const Model& other) const;
    // The lookup the tree belongs to, or null.
    DesignObjectLookup* lookup() const;

    // Transforms.
    Matrix4d getTransform() const;
    Matrix4d transform() const { return getTransform(); }
    void setTransform(const Matrix4d& transform);
    // The parent's complete transform (identity for a root).
    Matrix4d getParentTransform() const;
    Matrix4d getCompleteTransform() const;
    // The geometry's own transform times this model's complete transform.
    Matrix4d getGeometryCompleteTransform() const;

    // Bounds of this model's geometry and all its descendants' in scene space; empty (min +inf,
    // max -inf) when there is no vertex.
    Bounds3d getGlobalBounds() const;
    bool hasGeometryDescendent() const;

    // Metadata (see DesignObject).
    void setMetaData(StringView key, StringView text);
    void setMetaData(StringView key, const char* text) { setMetaData(key, StringView(text)); }
    void setMetaData(StringView key, double value);
    void setMetaData(StringView key, const JSONNode& value);
    bool hasMetaData(StringView key) const;
    String getMetaData(StringView key) const;
    double getMetaDataDouble(StringView key, double fallback) const;
    double getMetaDataDouble(StringView key) const;
    JSONNode getMetaDataJSON(StringView key) const;
    bool removeMetaData(StringView key, const void* unused = nullptr);

    // Edits of this model that an editor holds and has not applied (code typed but not
    // evaluated), kept with the model so that they outlive the editor (metadata
    // "pending_edits"; empty: none). No file holds them: a scene with pending edits is unsaved.
    String pendingEdits() const;
    void setPendingEdits(StringView edits);
    bool hasPendingEdits() const;

    // Modified times; stamping the model also tells the lookup's listeners it changed.
    Time modifiedTime() const;
    void updateModifiedTime(Time time = Time::SystemTime());
    void updateDesignModifiedTime(Time time = Time::SystemTime());

    // Layers: named, coloured models kept by the root; a model on a hidden layer is not visible.
    Model createSceneLayer(StringView name, const RGBColor& color, bool visible = true);
    Buffer<Model> sceneLayers() const;
    bool isLayer() const;
    void setLayer(const Model& layer);
    Model layer() const;
    RGBColor layerColor() const;
    void setLayerColor(const RGBColor& color);

    // Materials.
    // A new material owned by this model and set as its material; with `copy_inherited` it
    // starts as a copy of the material the model inherited, else as a default material.
    DynamicPointer<Material> createChildMaterial(bool copy_inherited = false);
    // A new material kept by the root (the scene); assign it with setMaterial.
    DynamicPointer<Material> createSceneMaterial();
    Buffer<DynamicPointer<Material>> sceneMaterials() const;
    void setMaterial(const DynamicPointer<Material>& material);
    DynamicPointer<Material> getMaterial() const;
    // The own material, or in MaterialMode::e_inherit the nearest ancestor's.
    DynamicPointer<Material> getRootMaterial() const;
    void setMaterialMode(MaterialMode mode);
    void setMaterialMode(u8 mode) { setMaterialMode(static_cast<MaterialMode>(mode)); }
    MaterialMode materialMode() const;

    // Geometry: one per model.
    DynamicPointer<Geometry> createChildGeometry();
    // A new geometry kept by the root (the scene); attach it with setGeometryChild.
    DynamicPointer<Geometry> createSceneGeometry();
    Buffer<DynamicPointer<Geometry>> sceneGeometries() const;
    void setGeometryChild(const DynamicPointer<Geometry>& geometry);
    DynamicPointer<Geometry> getGeometry() const;

    // Replaces this model's content (type, name, icon, flags, visibility, transform, metadata,
    // material, geometry and children) by a deep copy of `source`. Keeps its own id and place.
    bool copyFrom(const Model& source);
    // Checks every geometry below: recomputes bounds and, with `fix`, rebuilds render indices
    // and drops indices out of range. False when something was wrong.
    bool validate(bool fix = true);

    friend bool operator==(const Model& a, const Model& b) noexcept { return a.m_node == b.m_node; }

    // For the scene library itself.
    explicit Model(std::shared_ptr<ModelNode> node) noexcept;
    const std::shared_ptr<ModelNode>& _node() const noexcept { return m_node; }

private:
    std::shared_ptr<ModelNode> m_node;
};

}  // namespace Kavro
