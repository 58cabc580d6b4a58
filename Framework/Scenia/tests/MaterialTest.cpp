/*
 * Tests for how Material resolves a constant colour per slot from its UVMode, for its defaults and
 * cloning, and for when VertexColorIterator takes per-vertex colours instead of the material
 * colour. Models come from Model::CreateRoot, so that a scene layer can supply a colour.
 */
#include "Scenia/Material.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Scenia/Geometry.h"
#include "Scenia/Model.h"
#include "Scenia/VertexColorIterator.h"

namespace Kavro {
namespace {

TEST(MaterialTest, ConstantColorBySlotMode) {
    Model root = Model::CreateRoot();
    Model part = root.createChild();
    Model layer = root.createSceneLayer("Infill", RGBColor(255, 136, 0, 255));
    part.setLayer(layer);
    Material material;
    const RGBColor fallback(1, 2, 3, 4);
    struct Case {
        UVMode mode;
        RGBColor expected;
    };
    // In e_none mode the slot gives the caller's fallback, and in e_color mode its stored colour.
    // In e_layer_color mode it gives the part's layer colour. Image and vertex-colour modes have
    // no constant colour.
    const Case cases[] = {
        {UVMode::e_none, fallback},
        {UVMode::e_color, RGBColor(10, 20, 30, 40)},
        {UVMode::e_layer_color, RGBColor(255, 136, 0, 255)},
        {UVMode::e_image, Material::kInvalidColor},
        {UVMode::e_vertex_color, Material::kInvalidColor},
    };
    material.setColor(UVType::e_emissive, RGBColor(10, 20, 30, 40));
    for (const Case& c : cases) {
        material.setUVMode(UVType::e_emissive, c.mode);
        EXPECT_EQ(material.constantColor(part, fallback, UVType::e_emissive), c.expected)
            << int(c.mode);
    }
    // The slot is still in vertex-colour mode from the last case, so the root also gets
    // kInvalidColor.
    EXPECT_EQ(material.constantColor(root, fallback, UVType::e_emissive), Material::kInvalidColor);
    material.setUVMode(UVType::e_emissive, UVMode::e_layer_color);
    EXPECT_EQ(material.constantColor(root, fallback, UVType::e_emissive), fallback)
        << "no layer on the root";
    // Layer-colour mode makes the result depend on the model passed in.
    EXPECT_TRUE(material.hasModelDependentColor());
}

TEST(MaterialTest, DefaultsAndCopy) {
    Material material;
    // The default diffuse slot gives the caller's fallback (a white one stays white); a colour
    // set on it shows.
    EXPECT_EQ(material.getUVMode(UVType::e_diffuse), UVMode::e_none);
    EXPECT_EQ(material.color(UVType::e_diffuse), Material::kDefaultColor);
    const RGBColor white(255, 255, 255, 255);
    // A default Model handle is enough when the slot doesn't read layer colours.
    EXPECT_EQ(material.constantColor(Model(), white, UVType::e_diffuse), white);
    Material painted;
    painted.setColor(UVType::e_diffuse, RGBColor(10, 20, 30, 255));
    EXPECT_EQ(painted.constantColor(Model(), white, UVType::e_diffuse), RGBColor(10, 20, 30, 255));
    painted.setUVMode(UVType::e_diffuse, UVMode::e_image);
    painted.setColor(UVType::e_diffuse, RGBColor(1, 2, 3, 255));
    EXPECT_EQ(painted.getUVMode(UVType::e_diffuse), UVMode::e_image) << "only an unused slot";
    EXPECT_EQ(material.lighting(), 10);
    // The grid property defaults to NaN components.
    EXPECT_TRUE(std::isnan(material.gridProperty()[0]));
    EXPECT_EQ(material.displayName().text(), String("Material"));
    material.setUVImage(UVType::e_occlusion, "/textures/bed.png");
    material.setGridProperty(Vector<4, double>(0.01, 0.01, -1.0, 5.0));
    // The clone gets a new id but keeps the texture path and the grid property.
    DynamicPointer<Material> copy = material.clone();
    EXPECT_NE(copy->id(), material.id());
    EXPECT_EQ(copy->getUVImage(UVType::e_occlusion), String("/textures/bed.png"));
    EXPECT_EQ(copy->gridProperty()[3], 5.0);
}

TEST(MaterialTest, VertexColorsOnlyWhenTheMaterialAsksForThem) {
    Geometry geometry;
    geometry.setupVertexTable(2, 5, 0, 20);
    geometry.colors()(1, 0) = 9;
    Material material;
    material.setColor(UVType::e_diffuse, RGBColor(7, 7, 7, 255));
    // Without vertex-colour mode, the material's diffuse colour wins over the vertex's own colour.
    EXPECT_EQ(VertexColorIterator(geometry, &material, Model()).color(1), RGBColor(7, 7, 7, 255));
    material.setUVMode(UVType::e_diffuse, UVMode::e_vertex_color);
    EXPECT_TRUE(material.hasPerVertexColoring());
    // In vertex-colour mode the red channel comes from row 1 of the colour column, which is 9.
    EXPECT_EQ(VertexColorIterator(geometry, &material, Model()).color(1).r, 9);
    // With no material, the default colour is used.
    EXPECT_EQ(VertexColorIterator(geometry, nullptr, Model()).color(0), Material::kDefaultColor);
}

}  // namespace
}  // namespace Kavro
