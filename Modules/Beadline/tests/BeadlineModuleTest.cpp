/*
 * Checks the Beadline module's registration with the module manager, its four hooks and its record
 * fields. It also checks how the set-up and exit hooks act on the default G-code file factory and
 * on the slicer backend registry. The steps depend on running in this order: register, inspect,
 * set up twice, exit, set up again, then shut the manager down.
 */
#include <gtest/gtest.h>

#include "Beadline/BeadlineModule.h"
#include "Beadline/GCodeFactory.h"
#include "Beadline/PrintSettings.h"
#include "Beadline/SlicerBackendFactory.h"
#include "Filegate/IOFactory.h"
#include "Plintor/ModuleManager.h"
#include "TestSupport/FakeSlicer.h"

using namespace Kavro;

TEST(BeadlineModuleTest, RegistrationAndHooks) {
    ModuleManager& manager = ModuleManager::Instance();
    AddBeadlineFunctionsToModuleManager();
    ASSERT_TRUE(manager.hasModule("Beadline"));
    // Copies the Beadline record out of the manager's list by name so its fields can be checked.
    Module record("");
    for (const Module& m : manager.modules()) {
        if (m.name == StringView("Beadline")) {
            record = m;
        }
    }
    for (const char* key : {"SetupFactoriesForKavro", "InitializeForKavro",
                            "DefineModuleResourcesForKavro", "OnKavroExit"}) {
        EXPECT_TRUE(record.hasHook(key)) << key;
    }
    EXPECT_EQ(record.hook_functions.size(), 4u);
    EXPECT_EQ(record.version, "1.0.0");
    EXPECT_EQ(record.icon, "3d_printer");
    EXPECT_FALSE(record.is_optional);
    EXPECT_TRUE(record.is_listed);
    EXPECT_EQ(record.module_class, 1u);
    EXPECT_TRUE(PrintSettings::recent_printer_profile.value().empty());
    EXPECT_TRUE(PrintSettings::recent_print_profile.value().empty());

    // Counts how often the default G-code factory appears among the enabled factories, so a double
    // registration would show as 2.
    auto enabled = [] {
        u32 count = 0;
        for (IOFactory* f : IOFactory::EnabledFactories()) {
            count += f == GCodeFactory::DefaultFactory() ? 1 : 0;
        }
        return count;
    };
    // The factory is disabled first, so the two set-up calls must enable it exactly once rather
    // than add it twice.
    IOFactory::DisableFactory(*GCodeFactory::DefaultFactory());
    BeadlineSetupFactoriesForKavro();
    BeadlineSetupFactoriesForKavro();
    EXPECT_EQ(enabled(), 1u);
    EXPECT_EQ(IOFactory::FindFactory(".gcode", true), GCodeFactory::DefaultFactory());

    // A backend registered before exit must be gone afterwards, because the exit hook clears the
    // backend registry.
    SlicerBackendFactory::registerBackend(new Kavro::Test::FakeSlicer);
    BeadlineOnKavroExit();
    EXPECT_TRUE(SlicerBackendFactory::allBackends().empty());
    // The exit hook only forgets the factory; the next set-up enables it again.
    IOFactory::DisableFactory(*GCodeFactory::DefaultFactory());
    BeadlineSetupFactoriesForKavro();
    EXPECT_EQ(enabled(), 1u);

    manager.shutdown(LogPtr());
    // After shutdown the manager no longer lists the module.
    EXPECT_FALSE(manager.hasModule("Beadline"));
}
