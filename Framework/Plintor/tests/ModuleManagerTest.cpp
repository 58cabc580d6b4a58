/*
 * Checks ModuleManager both on private instances and on the process-wide registry from Instance():
 * loading from a missing file or folder, keeping a copy of a module handed to AddModule, and
 * loading the test module libraries before running their startup, UI and exit phases. The fixture
 * points KAVRO_TEST_MODULE_LOG at a fresh file, and the phase test reads that file back to check
 * which module calls happened and in what order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Plintor/ModuleManager.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

// Yields an empty list when the file cannot be opened, since the first getline already fails.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One shared no-op function, so two hooks made from it compare equal.
void EmptyHook() {}

class ModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_log_file = Kavro::Test::MakeTempDir("modules") / "calls.txt";
        // Overwrite is on so each test writes to its own fresh log file.
        setenv("KAVRO_TEST_MODULE_LOG", m_log_file.c_str(), 1);
        setenv("KAVRO_TEST_MODULE_DIR", KAVRO_TEST_MODULES_DIR, 1);
    }
    std::filesystem::path m_log_file;
};

}  // namespace

TEST_F(ModuleManagerTest, AddModuleKeepsACopy) {
    ModuleManager manager;
    {
        Module module("Linked");
        module.hook_functions.insert(String("FactoryResetKavro"), ToModuleFunction(&EmptyHook));
        module.hook_functions.insert(String("SetupManualsForKavro"), ToModuleFunction(&EmptyHook));
        ModuleManager::Instance();  // the process registry is separate from this one
        manager.loadModuleFile("/nonexistent/Missing.so", LogPtr());
    }
    // A failed load of a missing file adds nothing to this manager.
    EXPECT_EQ(manager.moduleCount(), 0u);

    const u32 before = ModuleManager::Instance().moduleCount();
    {
        Module module("Linked");
        module.version = "2.0";
        module.hook_functions.insert(String("FactoryResetKavro"), ToModuleFunction(&EmptyHook));
        module.hook_functions.insert(String("SetupManualsForKavro"), ToModuleFunction(&EmptyHook));
        // The module is destroyed when this block ends, so the checks below read the copy the
        // registry kept.
        ModuleManager::AddModule(module);
    }
    const auto modules = ModuleManager::Instance().modules();
    ASSERT_EQ(modules.size(), before + 1);
    const Module& kept = modules.back();
    EXPECT_EQ(kept.name, "Linked");
    EXPECT_EQ(kept.version, "2.0");
    EXPECT_TRUE(kept.hasHook("FactoryResetKavro"));
    EXPECT_TRUE(kept.hasHook("SetupManualsForKavro"));
    EXPECT_EQ(kept.hook("FactoryResetKavro"), kept.hook("SetupManualsForKavro"));
    EXPECT_TRUE(kept.description.empty());
    EXPECT_FALSE(kept.is_optional);
    // Emptying the process registry keeps this module out of the two-module count the phase test
    // expects.
    ModuleManager::Instance().shutdown(LogPtr());
}

TEST_F(ModuleManagerTest, LoadsBothExportSpellingsAndRunsPhases) {
    auto [log, sink] = LogCollector::Create();
    ModuleManager& manager = ModuleManager::Instance();
    const u32 loaded = manager.loadModules(KAVRO_TEST_MODULES_DIR, log);
    EXPECT_EQ(loaded, 2u);
    EXPECT_TRUE(manager.hasModule("TestModuleAlpha"));
    EXPECT_TRUE(manager.hasModule("TestModuleBeta"));
    EXPECT_FALSE(manager.hasModule("TestModuleBroken"));
    // The broken registration and the file that is no library are reported and skipped.
    EXPECT_TRUE(sink->contains("TestModuleBroken.so failed: broken on purpose", LogLevel::Error));
    EXPECT_TRUE(sink->contains("Could not load module", LogLevel::Error));

    // Phases run in load order, Alpha before Beta, as the expected log below shows.
    manager.runStartupPhases(log);
    const auto resources = manager.resources();
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].name, "alpha-resource");
    EXPECT_EQ(resources[0].kind, DependencyType::e_resource);
    EXPECT_EQ(resources[0].os, "all");

    const auto modules = manager.modules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].version, "1.2.3");
    EXPECT_TRUE(modules[0].file_path.endsWith("TestModuleAlpha.so"));

    // Both arguments are null; the expected log shows Alpha's UI hook receiving null.
    manager.setupUI(nullptr, nullptr, log);
    manager.shutdown(log);
    // Shutdown runs the exit hooks and then leaves no module registered.
    EXPECT_EQ(manager.moduleCount(), 0u);

    const std::vector<std::string> expected = {
        "Alpha:InitializeForKavro",  // called directly by the registration
        "Alpha:InitializeForKavro",  // and again through its key
        "Alpha:DefineModuleResourcesForKavro",
        "Alpha:SetupFactoriesForKavro",  // the first function entered under the key
        "Beta:SetupFactoriesForKavro",
        "Alpha:SetupUIForKavro(null)",
        // Exit in reverse order, each while the other module file is still loaded.
        "Beta:OnKavroExit:peers",
        "Alpha:OnKavroExit:peers",
    };
    EXPECT_EQ(ReadLines(m_log_file), expected);
}

// A manager of its own, so the process registry is not touched.
TEST_F(ModuleManagerTest, MissingFolderIsReported) {
    auto [log, sink] = LogCollector::Create();
    ModuleManager manager;
    EXPECT_EQ(manager.loadModules("/nonexistent/modules", log), 0u);
    EXPECT_TRUE(sink->contains("Module folder not found"));
}
