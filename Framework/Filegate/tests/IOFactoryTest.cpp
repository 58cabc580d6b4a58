/*
 * Tests the IOFactory registry: finding factories by extension or ID, reading and writing through
 * it, catching what factories throw, and how a written format is chosen or refused.
 * ThrowingFactory and FailingWriter are test factories offering ".fake". The tests that enable one
 * disable it at their end, because the registry is shared with the other tests. AddTriangleScene
 * builds the one-triangle scene the writes use. ListsBoth accepts the extension list in either
 * order, since that order follows the order of enabling.
 */
#include "Filegate/IOFactory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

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
        // One format whose read and write flags are opposite, so a read list shows it as readable
        // and a write list as writable.
        out.push_back(FileFormat(TR("Fake"), ".fake", read, !read));
    }
    bool readFile(FactoryParameters& parameters) override {
        throw FileException(parameters.file(), ExceptionType::e_file_error);
    }
    bool writeFile(FactoryParameters&) override { return false; }
};

// A refusal that starts with `head` and lists the extensions of the STL and the fake factory,
// in the order they were enabled.
bool ListsBoth(const String& message, const std::string& head) {
    // For example, head "x: " matches "x: .stl, .fake" or "x: .fake, .stl", and nothing else.
    return message == String(head + ".stl, .fake") || message == String(head + ".fake, .stl");
}

// Adds a scene holding one triangle to `lookup`; its id.
UUID AddTriangleScene(DesignObjectLookup& lookup) {
    Scene scene("S");
    DynamicPointer<Geometry> geometry = scene.createChild().createChildGeometry();
    // Three vertices; vertex 0 keeps its initial position while 1 and 2 sit 0.001 along x and y.
    geometry->setupVertexTable(3);
    geometry->setPosition(1, {0.001, 0, 0});
    geometry->setPosition(2, {0, 0.001, 0});
    geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles,
                            Buffer<u32>{0, 1, 2});
    lookup.addScene(scene);
    return scene.id();
}

// The STL factory is found without the test enabling anything, and at least one writable format
// exists.
TEST(IOFactoryTest, StlIsRegisteredWithoutAsking) {
    IOFactory* factory = IOFactory::FindFactory(".stl", true);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->factoryID(), String("Model Factory"));
    EXPECT_FALSE(IOFactory::AllFormats(false).empty());
}

TEST(IOFactoryTest, WritesThroughTheRegistryByExtension) {
    DesignObjectLookup lookup;
    const UUID scene = AddTriangleScene(lookup);
    // The upper-case "STL" still finds the STL writer.
    const File file =
        File(::Kavro::Test::MakeTempDir("registry").string().c_str()).withPath("t.STL");
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    parameters.models.push_back(scene);
    ASSERT_TRUE(IOFactory::WriteFile(parameters));
    // 84 header bytes plus one 50-byte triangle record: a binary file, the first writable STL
    // format.
    EXPECT_EQ(file.fileSize(), 84u + 50u);
    DesignObjectLookup back;
    Buffer<UUID> models;
    ASSERT_TRUE(IOFactory::ReadFileWithDefaultSettings(file, back, models));
    ASSERT_EQ(models.size(), 1u);
    // The x coordinate of 0.001 comes back, so the write and read use matching units.
    EXPECT_NEAR(back.model(models[0]).getGlobalBounds().max[0], 0.001, 1e-9);
}

TEST(IOFactoryTest, FindsFactoriesByExtension) {
    IOFactory& stl = ModelFactory::DefaultFactory();
    EXPECT_TRUE(stl.isFactoryEnabled());
    EXPECT_EQ(IOFactory::FindFactory(".STL", true), &stl);
    // Lookup accepts a missing dot and any letter case.
    EXPECT_EQ(IOFactory::FindFactory("stl", false), &stl);
    // Before the fake factory is enabled, nothing reads ".fake".
    EXPECT_EQ(IOFactory::FindFactory(".fake", true), nullptr);
    EXPECT_EQ(IOFactory::FindFactoryByID("Model Factory"), &stl);

    ThrowingFactory fake;
    IOFactory::EnableFactory(fake, "", "");
    EXPECT_EQ(IOFactory::FindFactory(".fake", true), &fake);
    // The STL factory writes ".stl" in two formats, which later tests index as 0 for binary and 1
    // for ASCII.
    EXPECT_EQ(stl.getSupportedFormatsForExtension(".stl", false).size(), 2u);
    IOFactory::DisableFactory(fake);
    EXPECT_EQ(IOFactory::FindFactory(".fake", true), nullptr);
}

TEST(IOFactoryTest, RegistryCatchesFactoryExceptions) {
    ThrowingFactory fake;
    // Enabling by pointer here, where the other tests pass a reference.
    IOFactory::EnableFactory(&fake);
    DesignObjectLookup lookup;
    auto [log, sink] = LogCollector::Create();
    Buffer<UUID> models;
    // The FileException that readFile throws is turned into a false result and a logged message;
    // the test would end with an exception otherwise.
    EXPECT_FALSE(
        IOFactory::ReadFileWithDefaultSettings(File("/nowhere/a.fake"), lookup, models, log));
    EXPECT_FALSE(sink->messages(150).empty());
    EXPECT_FALSE(
        IOFactory::ReadFileWithDefaultSettings(File("/nowhere/a.unknown"), lookup, models, log));
    EXPECT_TRUE(ListsBoth(sink->messages().back(),
                          "Cannot read a.unknown: \".unknown\" is not "
                          "an extension this program reads; it reads "))
        << sink->messages().back().c_str();
    // A name with no dot takes the no-extension wording instead of quoting an extension.
    EXPECT_FALSE(
        IOFactory::ReadFileWithDefaultSettings(File("/nowhere/noext"), lookup, models, log));
    EXPECT_TRUE(ListsBoth(sink->messages().back(),
                          "Cannot read noext: the name has no extension; this program reads "))
        << sink->messages().back().c_str();
    IOFactory::DisableFactory(fake);
}

// A factory of ".fake" geometry that counts its writes, and fails as the glTF writer does: the
// message logged, then thrown.
class FailingWriter : public IOFactory {
public:
    FailingWriter() : IOFactory("Failing Writer") {}
    void getSupportedFormats(Buffer<FileFormat>& out, bool read) const override {
        out.push_back(FileFormat(TR("Fake"), ".fake", read, !read));
    }
    // Reports read or write according to the direction, always together with geometry.
    FactoryFeatures factoryFeatures(const FactoryParameters&, bool read) const override {
        FactoryFeatures features;
        return features.set(read ? FactoryFeature::e_read : FactoryFeature::e_write)
            .set(FactoryFeature::e_geometry);
    }
    bool readFile(FactoryParameters&) override { return false; }
    bool writeFile(FactoryParameters& parameters) override {
        ++writes;
        const TranslatedString message = TR("Could not write fake file [file]: boom")
                                             .replace("[file]", parameters.file().path());
        // It logs the message and then throws it, which lets the test check that the registry does
        // not log it a second time.
        parameters.log.addMessage(message, LogLevel::Error);
        throw FileException(parameters.file(), ExceptionType::e_file_error, message);
    }
    // Counts calls to writeFile, so a test can see whether the factory ran at all.
    u32 writes = 0;
};

// One rule for every format, whoever asks: the typed extension decides (the chosen entry when
// it has that extension, or when the name has none), an extension nobody writes is named with
// the ones written, a missing folder and models without geometry are refused before a factory
// runs, and a failure is said once.
TEST(IOFactoryTest, WritesFollowOneRuleForEveryFormat) {
    FailingWriter fake;
    IOFactory::EnableFactory(fake);
    DesignObjectLookup lookup;
    const UUID scene = AddTriangleScene(lookup);
    Scene empty("E");
    empty.createChild();
    lookup.addScene(empty);
    const std::string dir = ::Kavro::Test::MakeTempDir("rule").string();
    const FileFormat binary =
        ModelFactory::DefaultFactory().getSupportedFormatsForExtension(".stl", false)[0];
    const FileFormat ascii =
        ModelFactory::DefaultFactory().getSupportedFormatsForExtension(".stl", false)[1];
    const FileFormat fake_format = fake.getSupportedFormatsForExtension(".fake", false)[0];
    enum Written { e_nothing, e_binary_stl, e_ascii_stl, e_fake };
    struct Case {
        const char* name;
        FileFormat chosen;
        bool empty_scene;
        Written written;
        std::string message;
    };
    // Traces: "typed.stl" ignores the fake choice and gets binary STL; "TYPED.STL" keeps ASCII
    // because its extension matches; "part.v2.stl" uses only the last extension; "noext" takes the
    // chosen ASCII; "typed.fake" overrides ASCII and reaches the failing writer.
    const Case cases[] = {
        {"typed.stl", fake_format, false, e_binary_stl, ""},
        {"TYPED.STL", ascii, false, e_ascii_stl, ""},
        {"part.v2.stl", FileFormat(), false, e_binary_stl, ""},
        {"noext", ascii, false, e_ascii_stl, ""},
        {"typed.fake", ascii, false, e_fake,
         "Could not write fake file " + dir + "/typed.fake: boom"},
        {"out.xyz", binary, false, e_nothing,
         "Cannot write out.xyz: \".xyz\" is not an extension this program writes; it writes "},
        {"noext", FileFormat(), false, e_nothing,
         "Cannot write noext: the name has no extension; this program writes "},
        {"nf/sub/out.stl", binary, false, e_nothing,
         "Cannot write out.stl: the folder " + dir + "/nf/sub does not exist"},
        {"nf/out.fake", FileFormat(), false, e_nothing,
         "Cannot write out.fake: the folder " + dir + "/nf does not exist"},
        {"empty.stl", FileFormat(), true, e_nothing,
         "Cannot write empty.stl: the chosen models hold no geometry"},
        {"empty.fake", FileFormat(), true, e_nothing,
         "Cannot write empty.fake: the chosen models hold no geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        // Removes a file left by an earlier run, so the byte check below sees only this write.
        std::remove(path.c_str());
        FactoryParameters parameters;
        parameters.setFile(File(String(path)));
        // A default FileFormat has an empty extension, and such a case leaves the format unset,
        // that is, with no choice.
        if (!c.chosen.extension.empty()) {
            parameters.setFormat(c.chosen);
        }
        parameters.lookup = &lookup;
        parameters.models.push_back(c.empty_scene ? empty.id() : scene);
        auto [log, sink] = LogCollector::Create();
        parameters.log = log;
        const u32 writes = fake.writes;
        const bool ok = IOFactory::WriteFile(parameters);
        // Only STL writes succeed; the fake writer always throws.
        EXPECT_EQ(ok, c.written == e_binary_stl || c.written == e_ascii_stl);
        EXPECT_EQ(fake.writes - writes, c.written == e_fake ? 1u : 0u);
        std::string head;
        // A missing file leaves head empty, which counts as nothing written.
        if (FILE* in = std::fopen(path.c_str(), "rb")) {
            char bytes[5] = {};
            head.assign(bytes, std::fread(bytes, 1, 5, in));
            std::fclose(in);
        }
        // The first five bytes tell the format apart: "solid" means ASCII, and any other non-empty
        // start means binary.
        EXPECT_EQ(head == "solid", c.written == e_ascii_stl) << head;
        EXPECT_EQ(!head.empty() && head != "solid", c.written == e_binary_stl) << head;
        const std::vector<String> errors = sink->messages(LogLevel::Error);
        if (c.message.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.front().c_str();
        } else {
            ASSERT_EQ(errors.size(), 1u) << "said once";
            // Refusals that end with the list of written extensions are compared in either order.
            if (c.message.ends_with("writes ")) {
                EXPECT_TRUE(ListsBoth(errors[0], c.message)) << errors[0].c_str();
            } else {
                EXPECT_EQ(errors[0], String(c.message));
            }
        }
    }
    // Refusing a missing folder must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir + "/nf"));
    IOFactory::DisableFactory(fake);
}

TEST(IOFactoryTest, FilterKeepsGeometryModels) {
    DesignObjectLookup lookup;
    Scene scene("S");
    Model empty = scene.createChild();
    Model filled = scene.createChild();
    filled.createChildGeometry()->setupVertexTable(3);
    lookup.addScene(scene);
    // The model without geometry and the unknown id are dropped. The scene stays, because it holds
    // the filled child, and input order is kept.
    const Buffer<UUID> kept = FactoryModelFilters::FilterGeometryModels(
        &lookup, {empty.id(), filled.id(), scene.id(), UUID::CreateUUID()});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], filled.id());
    EXPECT_EQ(kept[1], scene.id());
}

TEST(IOFactoryTest, FormatsOfferedForExport) {
    DesignObjectLookup lookup;
    Buffer<FileFormat> formats;
    // Ids unknown to the lookup yield no export formats.
    ModelFactory::DefaultFactory().getSupportedFormats(formats, &lookup, {UUID::CreateUUID()});
    EXPECT_TRUE(formats.empty());
    Scene scene("S");
    lookup.addScene(scene);
    ModelFactory::DefaultFactory().getSupportedFormats(formats, &lookup, {scene.id()});
    // A scene, even one without geometry, is offered both STL formats.
    EXPECT_EQ(formats.size(), 2u);
}

}  // namespace
}  // namespace Kavro
