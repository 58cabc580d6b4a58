/*
 * Tests SlicerBackendFactory, a process-wide registry of SlicerBackend objects with case-sensitive
 * ids that destroys a backend when another with the same id replaces it and when the registry is
 * cleared. TestBackend counts its own destruction through an optional int pointer, so tests can
 * see each delete the registry makes. The fixture resets the registry and the default-backend
 * option before and after each test because that state outlives a single test. The tests also
 * cover choosing the default through the option, the base class's default results, and destroying
 * a module's backend before its shared library is unloaded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Beadline/SlicerBackendFactory.h"
#include "Plintor/ModuleManager.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

class TestBackend : public SlicerBackend {
public:
    // A null counter means destruction is not counted.
    TestBackend(StringView id, int* destroyed) : m_id(id), m_destroyed(destroyed) {}
    ~TestBackend() override {
        if (m_destroyed) {
            ++*m_destroyed;
        }
    }
    StringView id() const override { return m_id; }
    TranslatedString displayName() const override { return TR("Test"); }
    // Adds one empty segment and reports a time of 1.0; callers must pass a non-null time pointer.
    bool slice(const Buffer<MeshDefinition>&, const PrintSettings&, const File&,
               Buffer<ToolpathSegment>& segments, LogPtr, double* time, double*) override {
        segments.emplace_back();
        *time = 1.0;
        return true;
    }

private:
    String m_id;
    int* m_destroyed;
};

class SlicerBackendFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SlicerBackendFactory::clear();
        // The option holds the default id, and an empty value means no choice has been stored.
        SlicerBackendFactory::defaultBackendOption().set(String());
    }
    void TearDown() override {
        SlicerBackendFactory::clear();
        SlicerBackendFactory::defaultBackendOption().set(String());
    }
    // Returns the ids in registry order.
    static std::vector<String> Ids() {
        std::vector<String> ids;
        for (SlicerBackend* b : SlicerBackendFactory::allBackends()) {
            ids.emplace_back(b->id());
        }
        return ids;
    }
};

}  // namespace

TEST_F(SlicerBackendFactoryTest, RegisterReplaceAndLookUp) {
    int destroyed_a = 0;
    int destroyed_b = 0;
    int destroyed_c = 0;
    auto* a = new TestBackend("cura", &destroyed_a);
    auto* b = new TestBackend("Cura", &destroyed_b);
    auto* c = new TestBackend("cura", &destroyed_c);

    // A null backend is ignored.
    SlicerBackendFactory::registerBackend(nullptr);
    EXPECT_TRUE(SlicerBackendFactory::allBackends().empty());
    SlicerBackendFactory::registerBackend(a);
    SlicerBackendFactory::registerBackend(b);
    EXPECT_EQ(Ids(), (std::vector<String>{"cura", "Cura"}));  // ids are case-sensitive
    EXPECT_EQ(SlicerBackendFactory::getBackend("Cura"), b);
    EXPECT_EQ(SlicerBackendFactory::getBackend("CURA"), nullptr);
    EXPECT_EQ(SlicerBackendFactory::getBackend("cura "), nullptr);

    // Registering the same object again keeps it alive and in place.
    SlicerBackendFactory::registerBackend(a);
    EXPECT_EQ(destroyed_a, 0);
    EXPECT_EQ(SlicerBackendFactory::allBackends().size(), 2u);
    EXPECT_EQ(SlicerBackendFactory::getBackend("cura"), a);

    // The same id replaces in place and destroys the old backend.
    SlicerBackendFactory::registerBackend(c);
    // c takes a's slot at index 0, and a is destroyed.
    EXPECT_EQ(destroyed_a, 1);
    EXPECT_EQ(Ids(), (std::vector<String>{"cura", "Cura"}));
    EXPECT_EQ(SlicerBackendFactory::allBackends()[0], c);

    SlicerBackendFactory::clear();
    // Clearing destroys the backends still registered.
    EXPECT_EQ(destroyed_b, 1);
    EXPECT_EQ(destroyed_c, 1);
    EXPECT_TRUE(SlicerBackendFactory::allBackends().empty());
    EXPECT_EQ(SlicerBackendFactory::defaultBackend(), nullptr);
    EXPECT_EQ(SlicerBackendFactory::getBackend("cura"), nullptr);
}

TEST_F(SlicerBackendFactoryTest, DefaultBackendThroughTheOption) {
    EXPECT_EQ(SlicerBackendFactory::defaultBackend(), nullptr);
    EXPECT_EQ(SlicerBackendFactory::defaultBackendID(), "");

    auto* first = new TestBackend("first", nullptr);
    auto* second = new TestBackend("second", nullptr);
    SlicerBackendFactory::registerBackend(first);
    SlicerBackendFactory::registerBackend(second);
    // With no stored id, the first registered backend is the default.
    EXPECT_EQ(SlicerBackendFactory::defaultBackend(), first);
    EXPECT_EQ(SlicerBackendFactory::defaultBackendID(), "first");

    auto& option = SlicerBackendFactory::defaultBackendOption();
    EXPECT_EQ(option.key(), "3D Printing/Default Slicer Backend");
    int notified = 0;
    const auto id = option.addListener([&] { ++notified; });
    // Only an actual change to a registered id reaches the option and notifies its listeners once.
    SlicerBackendFactory::setDefaultBackendID("second");
    EXPECT_EQ(SlicerBackendFactory::defaultBackend(), second);
    EXPECT_EQ(SlicerBackendFactory::defaultBackendID(), "second");
    SlicerBackendFactory::setDefaultBackendID("second");   // unchanged: nobody told
    SlicerBackendFactory::setDefaultBackendID("missing");  // unknown: ignored
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(option.value(), "second");
    option.removeListener(id);

    // A stored id of a backend not registered in this run.
    option.set(String("gone"));
    // An unknown stored id falls back to the first backend, while defaultBackendID still returns
    // the stored text.
    EXPECT_EQ(SlicerBackendFactory::defaultBackend(), first);
    EXPECT_EQ(SlicerBackendFactory::defaultBackendID(), "gone");
}

TEST_F(SlicerBackendFactoryTest, BaseImplementations) {
    TestBackend backend("base", nullptr);
    const SlicerBackendCapabilities caps = backend.capabilities();
    // Compares raw bytes, so padding must be zero as well.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&caps);
    for (size_t i = 0; i < sizeof caps; ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_TRUE(backend.bundledProfilesFolder().empty());
    EXPECT_TRUE(backend.supportedCalibrations().empty());

    Buffer<ToolpathSegment> segments;
    double time = 7.0;
    double filament = 8.0;
    auto [log, sink] = LogCollector::Create();
    // The base implementation fails without touching the segments, the time and filament values or
    // the log.
    EXPECT_FALSE(backend.generateCalibration(CalibrationParams(), File("/tmp/x.gcode"), segments,
                                             log, &time, &filament));
    EXPECT_TRUE(segments.empty());
    EXPECT_EQ(time, 7.0);
    EXPECT_EQ(filament, 8.0);
    EXPECT_TRUE(sink->messages().empty());
}

TEST_F(SlicerBackendFactoryTest, ModuleBackendIsDestroyedBeforeItsFileIsUnloaded) {
    const auto log_file = Kavro::Test::MakeTempDir("slicer-module") / "events.txt";
    // Tells the fake slicer module which file to write its events to.
    setenv("KAVRO_TEST_SLICER_LOG", log_file.c_str(), 1);

    // The printing core's side: its exit hook empties the registry.
    Module core("BeadlineCore");
    // The core module's exit hook clears the registry; it is added before the fake module is
    // loaded.
    core.hook_functions.insert(String("OnKavroExit"),
                               ToModuleFunction(&SlicerBackendFactory::clear));
    ModuleManager::AddModule(core);

    ModuleManager& manager = ModuleManager::Instance();
    auto [log, sink] = LogCollector::Create();
    ASSERT_TRUE(manager.loadModuleFile(KAVRO_FAKE_SLICER_DIR "/FakeSlicer.so", log));
    SlicerBackend* backend = SlicerBackendFactory::getBackend("fake-slicer");
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->displayName().text(), "Fake Slicer");

    // Shutdown must destroy the backend before unloading the library that holds its code, so the
    // events must appear in that order.
    manager.shutdown(log);
    EXPECT_TRUE(SlicerBackendFactory::allBackends().empty());
    std::vector<std::string> events;
    std::ifstream in(log_file);
    for (std::string line; std::getline(in, line);) {
        events.push_back(line);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"backend destroyed", "module unloaded"}));
    unsetenv("KAVRO_TEST_SLICER_LOG");
}
