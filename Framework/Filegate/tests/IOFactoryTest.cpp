#include "Filegate/IOFactory.h"

#include <gtest/gtest.h>

#include "Filegate/FactoryModelFilters.h"
#include "Filegate/ModelFactory.h"
#include "Plintor/Exception.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Scene.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

// A factory that reads ".fake" files and always throws.
class ThrowingFactory : public IOFactory {
public:
    ThrowingFactory() : IOFactory("Throwing Factory") {}
    void getSupportedFormats(Buffer<FileFormat>& out, bool read) const override {
        out.push_back(FileFormat(TR("Fake"), ".fake", read, !read));
    }
    bool readFile(FactoryParameters& parameters) override {
        throw FileException(parameters.file(), ExceptionType::e_file_error);
    }
    bool writeFile(FactoryParameters&) override { return false; }
};

TEST(IOFactoryTest, StlIsRegisteredWithoutAsking) {
    IOFactory* factory = IOFactory::FindFactory(".stl", true);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->factoryID(), String("Model Factory"));
    EXPECT_FALSE(IOFactory::AllFormats(false).empty());
}

TEST(IOFactoryTest, WritesThroughTheRegistryByExtension) {
    DesignObjectLookup lookup;
    Scene scene("S");
    DynamicPointer<Geometry> geometry = scene.createChild().createChildGeometry();
    geometry->setupVertexTable(3);
    geometry->setPosition(1, {0.001, 0, 0});
    geometry->setPosition(2, {0, 0.001, 0});
    geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles,
                            Buffer<u32>{0, 1, 2});
    lookup.addScene(scene);
    const File file =
        File(::Kavro::Test::MakeTempDir("registry").string().c_str()).withPath("t.STL");
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    parameters.models.push_back(scene.id());
    ASSERT_TRUE(IOFactory::WriteFile(parameters));
    EXPECT_EQ(file.fileSize(), 84u + 50u);
    DesignObjectLookup back;
    Buffer<UUID> models;
    ASSERT_TRUE(IOFactory::ReadFileWithDefaultSettings(file, back, models));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_NEAR(back.model(models[0]).getGlobalBounds().max[0], 0.001, 1e-9);
}

TEST(IOFactoryTest, FindsFactoriesByExtension) {
    IOFactory& stl = ModelFactory::DefaultFactory();
    EXPECT_TRUE(stl.isFactoryEnabled());
    EXPECT_EQ(IOFactory::FindFactory(".STL", true), &stl);
    EXPECT_EQ(IOFactory::FindFactory("stl", false), &stl);
    EXPECT_EQ(IOFactory::FindFactory(".fake", true), nullptr);
    EXPECT_EQ(IOFactory::FindFactoryByID("Model Factory"), &stl);

    ThrowingFactory fake;
    IOFactory::EnableFactory(fake, "", "");
    EXPECT_EQ(IOFactory::FindFactory(".fake", true), &fake);
    EXPECT_EQ(stl.getSupportedFormatsForExtension(".stl", false).size(), 2u);
    IOFactory::DisableFactory(fake);
    EXPECT_EQ(IOFactory::FindFactory(".fake", true), nullptr);
}

TEST(IOFactoryTest, RegistryCatchesFactoryExceptions) {
    ThrowingFactory fake;
    IOFactory::EnableFactory(&fake);
    DesignObjectLookup lookup;
    auto [log, sink] = LogCollector::Create();
    Buffer<UUID> models;
    EXPECT_FALSE(
        IOFactory::ReadFileWithDefaultSettings(File("/nowhere/a.fake"), lookup, models, log));
    EXPECT_FALSE(sink->messages(150).empty());
    EXPECT_FALSE(
        IOFactory::ReadFileWithDefaultSettings(File("/nowhere/a.unknown"), lookup, models, log));
    EXPECT_TRUE(sink->contains("No file factory reads a.unknown", 150));
}

TEST(IOFactoryTest, FilterKeepsGeometryModels) {
    DesignObjectLookup lookup;
    Scene scene("S");
    Model empty = scene.createChild();
    Model filled = scene.createChild();
    filled.createChildGeometry()->setupVertexTable(3);
    lookup.addScene(scene);
    const Buffer<UUID> kept = FactoryModelFilters::FilterGeometryModels(
        &lookup, {empty.id(), filled.id(), scene.id(), UUID::CreateUUID()});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], filled.id());
    EXPECT_EQ(kept[1], scene.id());
}

TEST(IOFactoryTest, FormatsOfferedForExport) {
    DesignObjectLookup lookup;
    Buffer<FileFormat> formats;
    ModelFactory::DefaultFactory().getSupportedFormats(formats, &lookup, {UUID::CreateUUID()});
    EXPECT_TRUE(formats.empty());
    Scene scene("S");
    lookup.addScene(scene);
    ModelFactory::DefaultFactory().getSupportedFormats(formats, &lookup, {scene.id()});
    EXPECT_EQ(formats.size(), 2u);
}

}  // namespace
}  // namespace Kavro
