/*
 * Checks the ShellWrap module record in two ways. Filling a fresh record must set its version,
 * icon, translated name, description and class, and must leave the flags and licence fields as a
 * default record has them. Loading the built shared library through ModuleManager must register a
 * record with no hooks, and shutdown must remove it again.
 */
#include <gtest/gtest.h>

#include "Plintor/ModuleManager.h"
#include "ShellWrap/ShellWrapModule.h"

using namespace Kavro;

namespace {

// Linear search by name. The pointer it returns points into modules and is valid only while that
// vector lives.
const Module* Find(const std::vector<Module>& modules, StringView name) {
    for (const Module& m : modules) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

TEST(ShellWrapModuleTest, InitializeFillsTheDescriptionAndLeavesTheFlags) {
    Module module(StringView("ShellWrap"));
    // An untouched record gives the defaults that the flags are compared with.
    const Module fresh(StringView("ShellWrap"));
    ShellWrapInitializeForKavro(module);
    EXPECT_EQ(module.version, "1.0.0");
    EXPECT_EQ(module.icon, "mesh");
    EXPECT_EQ(module.display_name.text(), "Shell Wrap");
    EXPECT_EQ(module.display_name.id(), Translator::DefaultID("Shell Wrap"));
    EXPECT_EQ(module.description.id(), Translator::DefaultFastID("shell_wrap_module_description"));
    EXPECT_EQ(module.description.text(),
              "Constructs 3D convex hulls (Quickhull, Incremental, Gift-Wrapping) and writes them "
              "as triangle meshes into Geometry objects.");
    EXPECT_EQ(module.module_class, 1u);
    EXPECT_EQ(module.is_optional, fresh.is_optional);
    EXPECT_EQ(module.is_listed, fresh.is_listed);
    EXPECT_TRUE(module.license_text.empty());
    EXPECT_TRUE(module.library_web_page.empty());
}

TEST(ShellWrapModuleTest, ModuleFileRegistersARecordWithoutHooks) {
    ModuleManager& manager = ModuleManager::Instance();
    auto [log, collector] = LogCollector::Create();
    // On failure, the first collected log message is shown.
    ASSERT_TRUE(manager.loadModuleFile(KAVRO_TEST_BINARY_DIR "/modules/ShellWrap.so", log))
        << (collector->messages().empty() ? "" : collector->messages().front().c_str());
    const auto modules = manager.modules();
    const Module* record = Find(modules, "ShellWrap");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hook_functions.size(), 0u);
    EXPECT_EQ(record->version, "1.0.0");
    EXPECT_EQ(record->description.text().toStdString().rfind("Constructs 3D convex hulls", 0), 0u);
    manager.shutdown(LogPtr());
    // shutdown must leave no ShellWrap record behind.
    EXPECT_FALSE(manager.hasModule("ShellWrap"));
}

}  // namespace
