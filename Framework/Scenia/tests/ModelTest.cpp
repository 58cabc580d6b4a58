/*
 * Tests for Model, a handle onto a node of a scene tree, and for ModelIterator and Scene. Trees
 * start at Model::CreateRoot, and children, geometries, materials and layers are created through a
 * parent. Transforms compose from the node upward, so a product applies its left factor first.
 * Bounds, visibility and materials are derived from the ancestors and layers. Handles turn invalid
 * when their node is removed, and calls on them then do nothing.
 */
#include "Scenia/Model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Plintor/JSONNode.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/Scene.h"
#include "Scenia/ShapeConstructors.h"

namespace Kavro {
namespace {

// A model with a unit-cube geometry ([-1, 1]^3).
DynamicPointer<Geometry> AddCube(Model& model) {
    // The table is emptied before the prism fills it with its 24 vertices.
    DynamicPointer<Geometry> geometry = model.createChildGeometry();
    geometry->setupVertexTable(0);
    ShapeConstructors::RectangularPrism(*geometry);
    return geometry;
}

void ExpectNear(const Vector3d& a, const Vector3d& b) {
    for (u32 i = 0; i < 3; ++i) {
        // The tolerance absorbs rounding from composed floating-point transforms.
        EXPECT_NEAR(a[i], b[i], 1e-9) << "component " << i;
    }
}

TEST(ModelTest, ChildCompleteTransformAppliesLocalThenParent) {
    Model root = Model::CreateRoot();
    root.setTransform(Matrix4d::Translation({10, 0, 0}));
    Model child = root.createChild();
    child.setTransform(Matrix4d::Scale(2.0));
    Model grandchild = child.createChild();
    grandchild.setTransform(Matrix4d::Translation({0, 1, 0}));

    // (0,1,0) translated, then scaled by 2, then moved by 10 in x.
    ExpectNear(grandchild.getCompleteTransform().transformPoint({0, 0, 0}), {10, 2, 0});
    // The grandchild's own translation is left out. (1,1,1) scaled by 2 is (2,2,2), and moved by
    // 10 in x it is (12,2,2).
    ExpectNear(grandchild.getParentTransform().transformPoint({1, 1, 1}), {12, 2, 2});
    // A root has no parent, so its parent transform is the identity.
    EXPECT_EQ(root.getParentTransform(), Matrix4d::Identity());
}

TEST(ModelTest, GlobalBoundsFollowTransformsAndChildren) {
    Model root = Model::CreateRoot();
    EXPECT_TRUE(root.getGlobalBounds().isEmpty());
    // An empty box keeps +infinity as its minimum.
    EXPECT_EQ(root.getGlobalBounds().min[0], std::numeric_limits<double>::infinity());

    Model child = root.createChild();
    child.setTransform(Matrix4d::Scale(0.5) * Matrix4d::Translation({3, 0, 0}));
    DynamicPointer<Geometry> cube = AddCube(child);
    cube->setTransform(Matrix4d::Translation({0, 0, 1}));  // geometry's own transform first

    // Cube x [-1, 1] and z [-1, 1] translate to z [0, 2]. Halving gives x [-0.5, 0.5] and z [0,
    // 1], and moving by 3 in x gives x [2.5, 3.5].
    const Bounds3d box = root.getGlobalBounds();
    ExpectNear(box.min, {2.5, -0.5, 0.0});
    ExpectNear(box.max, {3.5, 0.5, 1.0});
    EXPECT_TRUE(root.hasGeometryDescendent());
    // A fresh child with no geometry below it reports false.
    EXPECT_FALSE(root.createChild().hasGeometryDescendent());
}

TEST(ModelTest, GlobalBoundsOfARotatedModelAreTight) {
    Model root = Model::CreateRoot();
    DynamicPointer<Geometry> triangle = root.createChildGeometry();
    triangle->setupVertexTable(3);
    triangle->setPosition(0, {1, 0, 0});
    triangle->setPosition(1, {0, 1, 0});
    // A 45-degree turn about z takes (1,0,0) to (0.707, 0.707, 0) and (0,1,0) to (-0.707, 0.707,
    // 0). Vertex 2 stays at the origin. Transforming the local box instead would reach y = 1.414.
    root.setTransform(Matrix4d::Rotation({0, 0, 1}, std::acos(-1.0) / 4));
    // The rotated corner (1, 1, 0) of the local box is no vertex: it must not count.
    const Bounds3d box = root.getGlobalBounds();
    EXPECT_NEAR(box.max[1], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(box.min[0], -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(box.max[0], std::sqrt(0.5), 1e-6);
}

TEST(ModelTest, MetadataRoundTrip) {
    Model model = Model::CreateRoot();
    JSONNode settings;
    settings.makeObject();
    settings["printer"].setString("Box 200");
    settings["layers"].setNumber(u64(42));
    model.setMetaData("settings", settings);
    model.setMetaData("backend", "cura");
    model.setMetaData("time", 12.25);
    model.setMetaData("number_text", " 3.5 ");

    EXPECT_EQ(model.getMetaDataJSON("settings"), settings);
    EXPECT_EQ(model.getMetaData("backend"), String("cura"));
    EXPECT_EQ(model.getMetaDataJSON("backend").value(), String("cura"));
    EXPECT_DOUBLE_EQ(model.getMetaDataDouble("time"), 12.25);
    // A double reads back as text, and text with surrounding spaces parses as a number.
    // Non-numeric or missing keys give NaN, and a missing JSON key gives null.
    EXPECT_EQ(model.getMetaData("time"), String("12.25"));
    EXPECT_DOUBLE_EQ(model.getMetaDataDouble("number_text"), 3.5);
    EXPECT_TRUE(std::isnan(model.getMetaDataDouble("backend")));
    EXPECT_TRUE(std::isnan(model.getMetaDataDouble("missing")));
    EXPECT_TRUE(model.getMetaDataJSON("missing").isNull());

    model.setMetaData("time", 1e-300);
    // Exact equality means the value loses no precision in storage.
    EXPECT_EQ(model.getMetaDataDouble("time"), 1e-300);
    EXPECT_TRUE(model.removeMetaData("time"));
    EXPECT_FALSE(model.hasMetaData("time"));
    EXPECT_FALSE(model.removeMetaData("time"));
    // Three keys remain: settings, backend and number_text.
    EXPECT_EQ(model.object()->metaDataKeys().size(), 3u);
}

TEST(ModelTest, DeletedNodesTurnHandlesInvalid) {
    Model root = Model::CreateRoot();
    Model child = root.createChild();
    Model grandchild = child.createChild();
    // Every descendant's handle turns invalid, not only the direct children's.
    root.deleteChildren();
    EXPECT_FALSE(child.valid());
    EXPECT_FALSE(grandchild.valid());
    EXPECT_EQ(root.childCount(), 0u);
    // Calls on invalid handles are harmless.
    grandchild.setName("x");
    // Creating under an invalid handle gives another invalid handle, and so does an index past the
    // children.
    EXPECT_FALSE(grandchild.createChild().valid());
    EXPECT_FALSE(root.child(3).valid());
}

TEST(ModelTest, ParentAndChildrenAreConsistent) {
    Model root = Model::CreateRoot();
    Model a = root.createChild();
    Model b = root.createChild();
    // Index 0 inserts ahead of a and b, so b moves to position 2.
    Model first = root.createChild(0);
    EXPECT_EQ(root.child(0), first);
    EXPECT_EQ(b.indexInParent(), 2u);
    EXPECT_EQ(a.parent(), root);
    EXPECT_EQ(a.root(), root);
    // addChild moves a from root to b, so root is left with two children.
    EXPECT_TRUE(b.addChild(a));
    EXPECT_EQ(a.parent(), b);
    EXPECT_EQ(root.childCount(), 2u);
    EXPECT_FALSE(a.addChild(b)) << "cycles are refused";
    EXPECT_TRUE(root.isAncestorOf(a));
}

TEST(ModelTest, VisibilityFollowsParentsAndLayers) {
    Model root = Model::CreateRoot();
    Model child = root.createChild();
    Model layer = root.createSceneLayer("Travel", RGBColor(1, 2, 3, 4), true);
    child.setLayer(layer);
    // isVisible combines the node's own flag, its layer and its ancestors, while isDesignVisible
    // reads only the node's own flag.
    EXPECT_TRUE(child.isVisible());
    layer.setDesignVisible(false);
    EXPECT_FALSE(child.isVisible());
    EXPECT_TRUE(child.isDesignVisible());
    layer.setDesignVisible(true);
    root.setDesignVisible(false);
    EXPECT_FALSE(child.isVisible());
    EXPECT_EQ(child.layerColor(), RGBColor(1, 2, 3, 4));
    EXPECT_EQ(root.sceneLayers().size(), 1u);
}

TEST(ModelTest, MaterialsInheritUnlessOwn) {
    Model root = Model::CreateRoot();
    Model child = root.createChild();
    DynamicPointer<Material> material = root.createChildMaterial();
    // By default a child inherits its root's material.
    EXPECT_EQ(child.getRootMaterial(), material);
    child.setMaterialMode(MaterialMode::e_own);
    // In own mode nothing is inherited until the child creates a material.
    EXPECT_FALSE(child.getRootMaterial());
    // The new material has a different id from root's, and the child now returns it.
    DynamicPointer<Material> copy = child.createChildMaterial(true);
    EXPECT_NE(copy->id(), material->id());
    EXPECT_EQ(child.getRootMaterial(), copy);
}

TEST(ModelTest, CopyFromIsDeep) {
    Model source = Model::CreateRoot("mesh");
    source.setName("Source");
    source.setMetaData("k", 1.0);
    Model part = source.createChild();
    DynamicPointer<Geometry> cube = AddCube(part);
    part.createChildMaterial();

    Model target = Model::CreateRoot();
    const UUID target_id = target.id();
    // The target keeps its id but takes the type name, name, metadata and children. The copied
    // child gets a new id and its own geometry.
    ASSERT_TRUE(target.copyFrom(source));
    EXPECT_EQ(target.id(), target_id);
    EXPECT_EQ(target.typeName(), String("mesh"));
    EXPECT_EQ(target.name().text(), String("Source"));
    EXPECT_EQ(target.getMetaDataDouble("k"), 1.0);
    ASSERT_EQ(target.childCount(), 1u);
    DynamicPointer<Geometry> copied = target.child(0).getGeometry();
    ASSERT_TRUE(copied);
    EXPECT_NE(copied.get(), cube.get());
    EXPECT_NE(target.child(0).id(), part.id());
    cube->setPosition(0, {100, 100, 100});
    EXPECT_NE(copied->position(0)[0], 100.0);
    EXPECT_EQ(copied->vertexCount(), 24u);
}

TEST(ModelTest, CopyFromOwnDescendantDoesNotLoop) {
    Model root = Model::CreateRoot();
    Model child = root.createChild();
    child.createChild();
    // root takes child's single child, and root's previous children, child among them, are
    // removed.
    ASSERT_TRUE(root.copyFrom(child));
    EXPECT_EQ(root.childCount(), 1u);
    EXPECT_FALSE(child.valid()) << "the old children were replaced";
}

TEST(ModelTest, IteratorVisitsGeometriesDepthFirstWithFilter) {
    Model root = Model::CreateRoot();
    Model a = root.createChild();
    AddCube(a);
    Model b = root.createChild();
    b.setTypeName("skip");
    Model b1 = b.createChild();
    AddCube(b1);
    Model c = root.createChild();
    AddCube(c);
    c.setDesignVisible(false);

    Buffer<Model> seen;
    // Only a, b1 and c carry geometry, so root and b are not visited.
    ModelIterator::parseAll(root, [&](const Model& m, const DynamicPointer<Geometry>&) {
        seen.push_back(m);
        return true;
    });
    EXPECT_EQ(seen.size(), 3u);

    ModelIterator iterator(root);
    // c is hidden, and b fails the filter, which also keeps b1 out, so only a remains.
    iterator.setVisibleOnly(true);
    iterator.setFilter([](const Model& m) { return m.typeName() != String("skip"); });
    seen.clear();
    iterator.parseAll([&](const Model& m, const DynamicPointer<Geometry>&) {
        seen.push_back(m);
        return true;
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], a);
}

TEST(ModelTest, SceneIsANamedRoot) {
    Scene scene("Bracket");
    EXPECT_EQ(scene.typeName(), String("scene"));
    EXPECT_EQ(scene.name().text(), String("Bracket"));
    EXPECT_FALSE(scene.parent().valid());
    // A nested Scene becomes a child of the given scene.
    Scene nested("Inner", scene);
    EXPECT_EQ(nested.parent(), scene);
}

}  // namespace
}  // namespace Kavro
