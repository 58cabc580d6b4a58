/*
 * Tests the GltfPort module's registration and its GLTFFactory. The first test registers the
 * module, finds its record in the ModuleManager by name, and checks the record's metadata, hooks
 * and single resource dependency. It then runs the factory setup hook, which must come before the
 * logo and extension lookups succeed. The second test uses the default factory directly: its
 * format list, default read and write options and axis exchange matrix. It also checks which
 * models in a scene held by a DesignObjectLookup may be exported.
 */
#include <gtest/gtest.h>

#include "Filegate/FactoryParameters.h"
#include "GltfPort/GLTFFactory.h"
#include "GltfPort/GltfPortModule.h"
#include "Plintor/ModuleManager.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ImageFactory.h"
#include "Scenia/Scene.h"
#include "Scenia/ShapeConstructors.h"

using namespace Kavro;

TEST(GltfPortModuleTest, RegistrationRecordAndHooks) {
    AddGltfPortFunctionsToModuleManager();
    const std::vector<Module> modules = ModuleManager::Instance().modules();
    const Module* record = nullptr;
    // If several records carry the name, the last one wins; none leaves record null and the ASSERT
    // stops the test.
    for (const Module& m : modules) {
        if (m.name == String("GltfPort")) {
            record = &m;
        }
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->version, String("0.9.0"));
    EXPECT_EQ(record->display_name.text(), String("glTF Port"));
    EXPECT_EQ(record->description.id(), Translator::DefaultFastID("gltf_port_module_description"));
    EXPECT_TRUE(record->description.text().hasSubString("tinygltf"));
    EXPECT_EQ(record->icon, String("gltf_logo.png"));
    EXPECT_TRUE(record->license_text.hasSubString("nlohmann-json"));
    EXPECT_TRUE(record->license_text.hasSubString("Boost Software License"));
    EXPECT_TRUE(record->license_text.hasSubString("Khronos"));
    // Three hooks are registered, but only the SetupFactories hook is compared with a known
    // function here.
    EXPECT_EQ(record->hook_functions.size(), 3u);
    EXPECT_EQ(record->hook(ModuleHook::SetupFactories),
              ToModuleFunction(&GltfPortSetupFactoriesForKavro));

    Buffer<ModuleDependency> dependencies;
    GltfPortDefineModuleResourcesForKavro(dependencies);
    ASSERT_EQ(dependencies.size(), 1u);
    EXPECT_EQ(dependencies[0].name, String("gltf"));
    EXPECT_EQ(dependencies[0].kind, DependencyType::e_resource);

    GltfPortSetupFactoriesForKavro();
    EXPECT_TRUE(ImageFactory::DefaultFactory().hasImage("gltf_logo.png"));
    // The two lookups differ in letter case, leading dot and second argument, and both must reach
    // the same default factory instance.
    EXPECT_EQ(IOFactory::FindFactory(".GLB", true), &GLTFFactory::DefaultFactory());
    EXPECT_EQ(IOFactory::FindFactory("gltf", false), &GLTFFactory::DefaultFactory());
}

TEST(GltfPortModuleTest, FormatsOptionsAndFilters) {
    GLTFFactory& factory = GLTFFactory::DefaultFactory();
    Buffer<FileFormat> formats;
    // Asked with true, the factory lists exactly two formats: JSON first, binary second, and only
    // the binary one is checked as read-only.
    factory.getSupportedFormats(formats, true);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].name.text(), String("glTF 2.0 (JSON)"));
    EXPECT_EQ(formats[0].extension, String(".gltf"));
    EXPECT_EQ(formats[1].name.text(), String("glTF 2.0 (Binary)"));
    EXPECT_TRUE(formats[1].readable);
    EXPECT_FALSE(formats[1].writable);
    EXPECT_EQ(formats[1].id, UUID::CreateUUID("glTF+").appendUUID(".glb"));
    EXPECT_NE(formats[0].id, formats[1].id);
    EXPECT_EQ(formats[0].description.text(), String("glTF 2.0 asset (via tinygltf)"));
    EXPECT_EQ(formats[1].icon, String("gltf_logo.png"));
    // The icon does not depend on the file, so even an .stl name gets the glTF logo.
    EXPECT_EQ(factory.getIcon(File("any.stl")), String("gltf_logo.png"));

    const FactoryOptions options = factory.defaultWriteOptions(FactoryParameters());
    EXPECT_EQ(options.normal_mode, 2u);
    EXPECT_TRUE(options.read_materials);
    EXPECT_FALSE(options.center_geometry);
    // Scene (1, 2, 3) is glTF (1, 3, -2); reading undoes it.
    const Vector3d p = GLTFFactory::ExchangeMatrix(options).transformPoint({1, 2, 3});
    EXPECT_EQ(p, Vector3d(1, 3, -2));
    // Read and write options share one axis matrix, which is what lets a read undo the exchange
    // applied on write.
    EXPECT_EQ(factory.defaultReadOptions(FactoryParameters()).axis_matrix, options.axis_matrix);

    DesignObjectLookup lookup;
    Scene scene("s");
    Model empty = scene.createChild();
    Model solid = scene.createChild();
    auto box = DynamicPointer<Geometry>::Create();
    ShapeConstructors::RectangularPrism(*box);
    solid.setGeometryChild(box);
    {
        // The block scope releases the write lock before the queries below read the lookup.
        WLock lock = lookup.writeLock();
        lookup.addScene(scene);
    }
    Buffer<FileFormat> offered;
    factory.getSupportedFormats(offered, &lookup, {empty.id()});
    EXPECT_TRUE(offered.empty()) << "no geometry, no glTF format";
    // The upper-case extension checks that filtering does not depend on letter case; the empty
    // model is dropped and only the one with geometry is kept.
    const FileFormat upper(TR("x"), ".GLB", false, true);
    EXPECT_EQ(factory.filterModelsToExport(&lookup, {empty.id(), solid.id()}, upper),
              Buffer<UUID>({solid.id()}));
}
