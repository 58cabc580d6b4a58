/*
 * Model is a handle over a shared ModelNode, and its accessors act only while valid() holds (node
 * present and not marked deleted), otherwise returning defaults or doing nothing. Nodes own their
 * children through shared pointers and point to their parent with a raw pointer. The root node
 * also holds the scene's layers, materials and geometries. Structural edits keep a
 * DesignObjectLookup informed by registering or unregistering whole subtrees. Deleting marks the
 * subtree deleted so that outstanding handles become invalid. Complete transforms multiply a
 * node's own matrix by each ancestor's in turn, and bounds and geometry transforms use the same
 * order.
 */
#include "Scenia/Model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "ModelNode.h"
#include "Plintor/JSONNode.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"

namespace Kavro {

namespace {

// Metadata key under which the pending-edits text is kept.
constexpr StringView kPendingEditsKey = "pending_edits";

// Marks the node and its whole subtree, so every handle into it reports invalid even while other
// owners keep the nodes alive.
void MarkDeleted(ModelNode& node) {
    node.deleted = true;
    for (auto& child : node.children) {
        MarkDeleted(*child);
    }
}

// Transforms all eight box corners; bits 0, 1 and 2 of i pick max or min on x, y and z. For
// example, i = 5 (binary 101) gives (max x, min y, max z). An empty box stays empty.
Bounds3d TransformBounds(const Bounds3d& box, const Matrix4d& m) {
    Bounds3d out;
    if (box.isEmpty()) {
        return out;
    }
    for (u32 i = 0; i < 8; ++i) {
        const Vector3d corner((i & 1) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                              (i & 4) ? box.max[2] : box.min[2]);
        out.addPoint(m.transformPoint(corner));
    }
    return out;
}

// The node's matrix comes first, then each ancestor outward: for C under B under A the result is C
// * B * A. An identity parent leaves the result unchanged.
Matrix4d CompleteTransform(const ModelNode* node) {
    Matrix4d m = node->transform();
    for (const ModelNode* p = node->parent; p; p = p->parent) {
        m = m * p->transform();
    }
    return m;
}

// Only scale and translation: the transformed box of the corners is exact.
bool AxisAligned(const Matrix4d& m) {
    // The fourth column must also be 0, 0, 0, 1, which rules out any projective term.
    return m(0, 1) == 0 && m(0, 2) == 0 && m(1, 0) == 0 && m(1, 2) == 0 && m(2, 0) == 0 &&
           m(2, 1) == 0 && m(0, 3) == 0 && m(1, 3) == 0 && m(2, 3) == 0 && m(3, 3) == 1;
}

Bounds3d GeometryBounds(const Geometry& geometry, const Matrix4d& m) {
    const Bounds3d local = geometry.bounds();
    // An empty local box, or a matrix with no rotation or shear, keeps the cheaper corner
    // transform.
    if (local.isEmpty() || AxisAligned(m)) {
        return TransformBounds(local, m);
    }
    // Rotated: the box of the transformed vertices (tighter than transformed corners).
    Bounds3d out;
    const TableColumnBuffer<float>* positions = geometry.positions();
    // Rows are capped at the smaller of the position rows and vertexCount; vertices with a
    // non-finite coordinate are skipped.
    const u32 rows = positions ? std::min(positions->rowCount(), geometry.vertexCount()) : 0;
    for (u32 r = 0; r < rows; ++r) {
        const float* v = positions->row(r);
        if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) {
            out.addPoint(m.transformPoint(Vector3d(double(v[0]), double(v[1]), double(v[2]))));
        }
    }
    return out;
}

void GatherBounds(const ModelNode& node, const Matrix4d& complete, Bounds3d& out) {
    if (node.geometry) {
        // The geometry's own matrix is applied before the node's complete transform, matching
        // getGeometryCompleteTransform.
        out.addBounds(GeometryBounds(*node.geometry, node.geometry->transform() * complete));
    }
    for (const auto& child : node.children) {
        // A child's complete transform is built from its parent's, so the recursion never re-walks
        // the ancestors.
        GatherBounds(*child, child->transform() * complete, out);
    }
}

bool HasGeometryBelow(const ModelNode& node) {
    // The node itself counts, but geometry with zero vertices does not.
    if (node.geometry && node.geometry->vertexCount() > 0) {
        return true;
    }
    for (const auto& child : node.children) {
        if (HasGeometryBelow(*child)) {
            return true;
        }
    }
    return false;
}

using MaterialMap = std::unordered_map<const Material*, DynamicPointer<Material>>;
using GeometryMap = std::unordered_map<const Geometry*, DynamicPointer<Geometry>>;

// Copies the content of `source` into `target` (new ids for every child).
void CopyContent(const ModelNode& source, ModelNode& target, MaterialMap& materials,
                 GeometryMap& geometries) {
    // The target keeps its own id through copyDesignFrom. The layer reference is shared rather
    // than cloned, so copies stay on the same layer.
    const UUID keep_id = target.id();
    target.copyDesignFrom(source);
    target._setID(keep_id);
    target.icon = source.icon;
    target.material_mode = source.material_mode;
    target.layer_color = source.layer_color;
    target.layer = source.layer;
    if (source.geometry) {
        // The maps make a geometry or material shared by several source nodes get cloned once, and
        // the clones are then shared the same way.
        auto it = geometries.find(source.geometry.get());
        if (it == geometries.end()) {
            it = geometries.emplace(source.geometry.get(), source.geometry->clone()).first;
        }
        target.geometry = it->second;
    } else {
        target.geometry.reset();
    }
    if (source.material) {
        auto it = materials.find(source.material.get());
        if (it == materials.end()) {
            it = materials.emplace(source.material.get(), source.material->clone()).first;
        }
        target.material = it->second;
    } else {
        target.material.reset();
    }
    target.children.clear();
    for (const auto& child : source.children) {
        auto copy = std::make_shared<ModelNode>();
        // The parent link is set before recursing, so the copy sits in place while its subtree is
        // filled.
        copy->parent = &target;
        CopyContent(*child, *copy, materials, geometries);
        target.children.push_back(std::move(copy));
    }
}

}  // namespace

Model::Model() noexcept = default;
Model::Model(const Model& other) noexcept = default;
Model::Model(Model&& other) noexcept = default;
Model& Model::operator=(const Model& other) noexcept = default;
Model& Model::operator=(Model&& other) noexcept = default;
Model::~Model() = default;
Model::Model(std::shared_ptr<ModelNode> node) noexcept : m_node(std::move(node)) {}

Model Model::CreateRoot(StringView type_name) {
    auto node = std::make_shared<ModelNode>();
    node->setTypeName(type_name);
    return Model(std::move(node));
}

// A handle with no node, or to a deleted node, is invalid; every other member checks this first.
bool Model::valid() const noexcept {
    return m_node && !m_node->deleted;
}

UUID Model::id() const noexcept {
    return m_node ? m_node->id() : UUID();
}

DesignObject* Model::object() const noexcept {
    return valid() ? m_node.get() : nullptr;
}

String Model::typeName() const {
    return valid() ? m_node->typeName() : String();
}

void Model::setTypeName(StringView type_name) {
    if (valid()) {
        m_node->setTypeName(type_name);
    }
}

TranslatedString Model::name() const {
    return valid() ? m_node->name() : TranslatedString();
}

void Model::setName(const TranslatedString& name) {
    if (valid()) {
        m_node->setName(name);
    }
}

void Model::setName(StringView name) {
    if (valid()) {
        m_node->setName(name);
    }
}

String Model::icon() const {
    return valid() ? m_node->icon : String();
}

void Model::setIcon(StringView icon) {
    if (valid()) {
        m_node->icon = icon;
    }
}

bool Model::isDesignVisible() const {
    return valid() && m_node->isDesignVisible();
}

void Model::setDesignVisible(bool visible) {
    if (valid()) {
        m_node->_setDesignVisible(visible);
    }
}

// Hidden if this node or any ancestor is hidden, or if the layer of any of them is hidden; a layer
// that is gone or deleted does not hide anything.
bool Model::isVisible() const {
    if (!valid()) {
        return false;
    }
    for (const ModelNode* node = m_node.get(); node; node = node->parent) {
        if (!node->isDesignVisible()) {
            return false;
        }
        if (auto layer = node->layer.lock();
            layer && !layer->deleted && !layer->isDesignVisible()) {
            return false;
        }
    }
    return true;
}

u32 Model::flags() const {
    return valid() ? m_node->flags() : 0;
}

bool Model::hasFlag(u32 flag) const {
    return valid() && m_node->hasFlag(flag);
}

void Model::setFlag(u32 flag, bool on) {
    if (valid()) {
        m_node->setFlag(flag, on);
    }
}

Model Model::parent() const {
    if (!valid() || !m_node->parent) {
        return Model();
    }
    // The raw parent pointer is turned back into shared ownership; if that fails, the result is an
    // invalid handle.
    return Model(m_node->parent->weak_from_this().lock());
}

Model Model::root() const {
    if (!valid()) {
        return Model();
    }
    Model current = *this;
    // Climbs until the parent handle is invalid, so an invalid model gives an invalid root and a
    // valid one gives at least itself.
    for (Model up = current.parent(); up.valid(); up = up.parent()) {
        current = up;
    }
    return current;
}

u32 Model::childCount() const {
    return valid() ? m_node->children.size() : 0;
}

Model Model::child(u32 index) const {
    if (!valid() || index >= m_node->children.size()) {
        return Model();
    }
    return Model(m_node->children[index]);
}

Buffer<Model> Model::children() const {
    Buffer<Model> out;
    if (valid()) {
        out.reserve(m_node->children.size());
        for (const auto& child : m_node->children) {
            out.push_back(Model(child));
        }
    }
    return out;
}

u32 Model::indexInParent() const {
    if (!valid() || !m_node->parent) {
        // 0xFFFFFFFF marks a root or a node missing from its parent's list.
        return 0xFFFFFFFFu;
    }
    const auto& siblings = m_node->parent->children;
    for (u32 i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == m_node.get()) {
            return i;
        }
    }
    return 0xFFFFFFFFu;
}

Model Model::createChild(u32 index) {
    if (!valid()) {
        return Model();
    }
    auto node = std::make_shared<ModelNode>();
    node->parent = m_node.get();
    auto& children = m_node->children;
    // Any index at or past the end appends.
    if (index >= children.size()) {
        children.push_back(node);
    } else {
        children.insert(index, node);
    }
    Model child(node);
    // The new child is registered only if the tree already belongs to a lookup.
    if (DesignObjectLookup* lookup = m_node->owningLookup()) {
        lookup->_registerTree(child);
    }
    return child;
}

bool Model::addChild(const Model& child, u32 index) {
    // Rejects moving a node under itself or its own subtree, which would make a cycle, and rejects
    // layer nodes, which live in the root's layer list.
    if (!valid() || !child.valid() || child == *this || child.isAncestorOf(*this) ||
        child.m_node->is_layer) {
        return false;
    }
    ModelNode* node = child.m_node.get();
    DesignObjectLookup* old_lookup = node->owningLookup();
    DesignObjectLookup* new_lookup = m_node->owningLookup();
    // A parentless node with its own lookup pointer is a lookup root; it must be re-registered
    // even when the lookup stays the same.
    const bool was_lookup_root = node->parent == nullptr && node->lookup != nullptr;
    if (node->parent) {
        node->parent->children.removeIf(
            [node](const std::shared_ptr<ModelNode>& s) { return s.get() == node; });
        node->parent = nullptr;
    }
    // Moving within one lookup keeps the existing registrations unless the node was a lookup root.
    if (old_lookup && (old_lookup != new_lookup || was_lookup_root)) {
        old_lookup->_unregisterTree(child, false);
    }
    // The node's own lookup pointer is cleared; from here it is reached through its new parent.
    node->lookup = nullptr;
    node->parent = m_node.get();
    auto& children = m_node->children;
    if (index >= children.size()) {
        children.push_back(child.m_node);
    } else {
        children.insert(index, child.m_node);
    }
    if (new_lookup && (new_lookup != old_lookup || was_lookup_root)) {
        new_lookup->_registerTree(child);
    }
    return true;
}

Model Model::detachChild(u32 index) {
    if (!valid() || index >= m_node->children.size()) {
        return Model();
    }
    Model child(m_node->children[index]);
    // Unregistered with false, not as a deletion, so the returned handle stays valid and can be
    // re-added elsewhere.
    DesignObjectLookup* lookup = m_node->owningLookup();
    // Told while still in its tree, so the lookup sees whose tree it leaves.
    if (lookup) {
        lookup->_unregisterTree(child, false);
    }
    m_node->children.erase(index);
    child.m_node->parent = nullptr;
    return child;
}

bool Model::deleteChild(u32 index) {
    if (!valid() || index >= m_node->children.size()) {
        return false;
    }
    Model child(m_node->children[index]);
    DesignObjectLookup* lookup = m_node->owningLookup();
    if (lookup) {
        // Unregistered as a deletion before removal; MarkDeleted then invalidates every handle
        // into the subtree.
        lookup->_unregisterTree(child, true);
    }
    m_node->children.erase(index);
    child.m_node->parent = nullptr;
    MarkDeleted(*child.m_node);
    return true;
}

void Model::deleteChildren() {
    if (!valid()) {
        return;
    }
    while (!m_node->children.empty()) {
        // Deleting from the back keeps the remaining indices stable while the list shrinks.
        deleteChild(m_node->children.size() - 1);
    }
}

// Strict ancestry: a model is not its own ancestor, and invalid handles are never ancestors.
bool Model::isAncestorOf(const Model& other) const {
    if (!valid() || !other.valid()) {
        return false;
    }
    for (const ModelNode* p = other.m_node->parent; p; p = p->parent) {
        if (p == m_node.get()) {
            return true;
        }
    }
    return false;
}

DesignObjectLookup* Model::lookup() const {
    return valid() ? m_node->owningLookup() : nullptr;
}

Matrix4d Model::getTransform() const {
    return valid() ? m_node->transform() : Matrix4d();
}

void Model::setTransform(const Matrix4d& transform) {
    if (valid()) {
        m_node->_setTransform(transform);
    }
}

// A root, or an invalid handle, gets the identity matrix.
Matrix4d Model::getParentTransform() const {
    if (!valid() || !m_node->parent) {
        return Matrix4d();
    }
    return CompleteTransform(m_node->parent);
}

Matrix4d Model::getCompleteTransform() const {
    return valid() ? CompleteTransform(m_node.get()) : Matrix4d();
}

Matrix4d Model::getGeometryCompleteTransform() const {
    if (!valid()) {
        return Matrix4d();
    }
    const Matrix4d complete = CompleteTransform(m_node.get());
    return m_node->geometry ? m_node->geometry->transform() * complete : complete;
}

Bounds3d Model::getGlobalBounds() const {
    Bounds3d out;
    if (valid()) {
        GatherBounds(*m_node, CompleteTransform(m_node.get()), out);
    }
    return out;
}

bool Model::hasGeometryDescendent() const {
    return valid() && HasGeometryBelow(*m_node);
}

void Model::setMetaData(StringView key, StringView text) {
    if (valid()) {
        m_node->setMetaData(key, text);
    }
}

void Model::setMetaData(StringView key, double value) {
    if (valid()) {
        m_node->setMetaData(key, value);
    }
}

void Model::setMetaData(StringView key, const JSONNode& value) {
    if (valid()) {
        m_node->setMetaData(key, value);
    }
}

bool Model::hasMetaData(StringView key) const {
    return valid() && m_node->hasMetaData(key);
}

String Model::getMetaData(StringView key) const {
    return valid() ? m_node->getMetaData(key) : String();
}

double Model::getMetaDataDouble(StringView key, double fallback) const {
    return valid() ? m_node->getMetaDataDouble(key, fallback) : fallback;
}

double Model::getMetaDataDouble(StringView key) const {
    // Missing keys read as NaN, so callers can tell absence apart from a stored zero.
    return getMetaDataDouble(key, std::numeric_limits<double>::quiet_NaN());
}

JSONNode Model::getMetaDataJSON(StringView key) const {
    return valid() ? m_node->getMetaDataJSON(key) : JSONNode();
}

bool Model::removeMetaData(StringView key, const void* unused) {
    return valid() && m_node->removeMetaData(key, unused);
}

String Model::pendingEdits() const {
    return getMetaData(kPendingEditsKey);
}

void Model::setPendingEdits(StringView edits) {
    // Empty text removes the key so that hasPendingEdits reports false.
    if (edits.empty()) {
        removeMetaData(kPendingEditsKey);
    } else {
        setMetaData(kPendingEditsKey, edits);
    }
}

bool Model::hasPendingEdits() const {
    return hasMetaData(kPendingEditsKey);
}

Time Model::modifiedTime() const {
    return valid() ? m_node->modifiedTime() : Time();
}

void Model::updateModifiedTime(Time time) {
    if (!valid()) {
        return;
    }
    m_node->updateModifiedTime(time);
    // The lookup is told after the timestamp changes, so listeners see the new value.
    if (DesignObjectLookup* lookup = m_node->owningLookup()) {
        lookup->_notifyChanged(*this);
    }
}

void Model::updateDesignModifiedTime(Time time) {
    if (!valid()) {
        return;
    }
    m_node->updateDesignModifiedTime(time);
    if (DesignObjectLookup* lookup = m_node->owningLookup()) {
        lookup->_notifyChanged(*this);
    }
}

// The layer is stored in the root's layer list, not as a child, so child walks never reach it; it
// is registered with the root's lookup directly.
Model Model::createSceneLayer(StringView name, const RGBColor& color, bool visible) {
    if (!valid()) {
        return Model();
    }
    ModelNode* root = m_node->rootNode();
    auto layer = std::make_shared<ModelNode>();
    layer->is_layer = true;
    layer->setTypeName("layer");
    layer->setName(name);
    layer->layer_color = color;
    layer->_setDesignVisible(visible);
    root->layers.push_back(layer);
    Model handle(layer);
    if (DesignObjectLookup* lookup = root->lookup) {
        lookup->_registerTree(handle);
    }
    return handle;
}

Buffer<Model> Model::sceneLayers() const {
    Buffer<Model> out;
    if (valid()) {
        for (const auto& layer : m_node->rootNode()->layers) {
            out.push_back(Model(layer));
        }
    }
    return out;
}

bool Model::isLayer() const {
    return valid() && m_node->is_layer;
}

void Model::setLayer(const Model& layer) {
    if (valid()) {
        // Only a weak reference is held, so a dropped layer node does not keep living through its
        // members; an invalid handle clears it.
        m_node->layer = layer.valid() ? layer.m_node : std::shared_ptr<ModelNode>();
    }
}

Model Model::layer() const {
    if (!valid()) {
        return Model();
    }
    auto layer = m_node->layer.lock();
    // A deleted layer reads as no layer.
    return layer && !layer->deleted ? Model(layer) : Model();
}

RGBColor Model::layerColor() const {
    if (!valid()) {
        return Material::kDefaultColor;
    }
    // A layer node reports its own colour; any other node reports its layer's, or kDefaultColor
    // when it has none.
    if (m_node->is_layer) {
        return m_node->layer_color;
    }
    auto layer = m_node->layer.lock();
    return layer ? layer->layer_color : Material::kDefaultColor;
}

void Model::setLayerColor(const RGBColor& color) {
    if (valid()) {
        m_node->layer_color = color;
    }
}

DynamicPointer<Material> Model::createChildMaterial(bool copy_inherited) {
    if (!valid()) {
        return {};
    }
    DynamicPointer<Material> material;
    if (copy_inherited) {
        // With copy_inherited, the effective material is cloned with a fresh id, so edits leave
        // the shared original alone; otherwise, or when nothing is inherited, a new default
        // material is used.
        if (DynamicPointer<Material> inherited = getRootMaterial()) {
            material = inherited->clone();
        }
    }
    if (!material) {
        material = DynamicPointer<Material>::Create();
    }
    m_node->material = material;
    return material;
}

DynamicPointer<Material> Model::createSceneMaterial() {
    if (!valid()) {
        return {};
    }
    auto material = DynamicPointer<Material>::Create();
    // Kept on the root as a scene-wide material and not attached to this node.
    m_node->rootNode()->scene_materials.push_back(material);
    return material;
}

Buffer<DynamicPointer<Material>> Model::sceneMaterials() const {
    return valid() ? m_node->rootNode()->scene_materials : Buffer<DynamicPointer<Material>>();
}

void Model::setMaterial(const DynamicPointer<Material>& material) {
    if (valid()) {
        m_node->material = material;
    }
}

DynamicPointer<Material> Model::getMaterial() const {
    return valid() ? m_node->material : DynamicPointer<Material>();
}

DynamicPointer<Material> Model::getRootMaterial() const {
    if (!valid()) {
        return {};
    }
    // A node with its own material, or set to e_own, answers for itself, even with a null
    // material; otherwise the nearest ancestor holding a material wins, and ancestors' modes are
    // not consulted.
    if (m_node->material || m_node->material_mode == MaterialMode::e_own) {
        return m_node->material;
    }
    for (const ModelNode* p = m_node->parent; p; p = p->parent) {
        if (p->material) {
            return p->material;
        }
    }
    return {};
}

void Model::setMaterialMode(MaterialMode mode) {
    if (valid()) {
        m_node->material_mode = mode;
    }
}

MaterialMode Model::materialMode() const {
    return valid() ? m_node->material_mode : MaterialMode::e_inherit;
}

DynamicPointer<Geometry> Model::createChildGeometry() {
    if (!valid()) {
        return {};
    }
    m_node->geometry = DynamicPointer<Geometry>::Create();
    return m_node->geometry;
}

DynamicPointer<Geometry> Model::createSceneGeometry() {
    if (!valid()) {
        return {};
    }
    auto geometry = DynamicPointer<Geometry>::Create();
    // Kept on the root as scene-wide geometry and not attached to this node.
    m_node->rootNode()->scene_geometries.push_back(geometry);
    return geometry;
}

Buffer<DynamicPointer<Geometry>> Model::sceneGeometries() const {
    return valid() ? m_node->rootNode()->scene_geometries : Buffer<DynamicPointer<Geometry>>();
}

void Model::setGeometryChild(const DynamicPointer<Geometry>& geometry) {
    if (valid()) {
        m_node->geometry = geometry;
    }
}

DynamicPointer<Geometry> Model::getGeometry() const {
    return valid() ? m_node->geometry : DynamicPointer<Geometry>();
}

bool Model::copyFrom(const Model& source) {
    if (!valid() || !source.valid()) {
        return false;
    }
    // Build the copy apart first: the source may lie below this model.
    auto staging = std::make_shared<ModelNode>();
    // The maps live for one copy, so sharing is kept only within that source subtree.
    MaterialMap materials;
    GeometryMap geometries;
    CopyContent(*source.m_node, *staging, materials, geometries);

    // The lookup is read before deleteChildren, which unregisters the old children and marks them
    // deleted; if the source was among them, the staged copy already holds its content.
    DesignObjectLookup* lookup = m_node->owningLookup();
    deleteChildren();
    const UUID keep_id = m_node->id();
    m_node->copyDesignFrom(*staging);
    m_node->_setID(keep_id);
    m_node->icon = staging->icon;
    m_node->material_mode = staging->material_mode;
    m_node->layer_color = staging->layer_color;
    m_node->layer = staging->layer;
    m_node->geometry = staging->geometry;
    m_node->material = staging->material;
    m_node->children = std::move(staging->children);
    // Each moved child is re-parented to this node and then registered with the lookup.
    for (auto& child : m_node->children) {
        child->parent = m_node.get();
        if (lookup) {
            lookup->_registerTree(Model(child));
        }
    }
    return true;
}

bool Model::validate(bool fix) {
    if (!valid()) {
        return false;
    }
    bool ok = true;
    if (DynamicPointer<Geometry> geometry = m_node->geometry) {
        const PrimitiveDefinition def =
            geometry->optimizedPrimitiveDef(PrimitiveProperty::e_definition);
        for (u32 i = 0; i < def.count; ++i) {
            const u32 index = def.indices[i];
            // Non-restart indices must lie in [vertexOffset, vertexOffset + vertexCount). With
            // offset 10 and count 4, indices 10 to 13 pass and 9 or 14 fail. Unsigned subtraction
            // is safe here because the lower bound is checked first.
            if (index != kPrimitiveRestart &&
                (index < geometry->vertexOffset() ||
                 index - geometry->vertexOffset() >= geometry->vertexCount())) {
                ok = false;
                break;
            }
        }
        // With fix set, indices and columns are rebuilt whether or not a fault was found; the
        // result still reports the state before the rebuild.
        if (fix) {
            geometry->autoCalculateIndices(PrimitiveProperty::e_render);
            geometry->updateVertexColumns(true, false);
            geometry->updatePrimitiveColumns(true);
        }
    }
    for (auto& child : m_node->children) {
        Model handle(child);
        // The recursive call is evaluated first, so every child is validated and fixed even after
        // an earlier failure.
        ok = handle.validate(fix) && ok;
    }
    return ok;
}

}  // namespace Kavro
