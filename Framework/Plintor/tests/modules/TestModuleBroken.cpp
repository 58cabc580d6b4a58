// A module whose registration throws after adding nothing.
#include <stdexcept>

#include "Plintor/ModuleManager.h"
#include "TestModuleHooks.h"

extern "C" __attribute__((visibility("default"))) void
AddTestModuleBrokenFunctionsToModuleManager() {
    Kavro::Module module("TestModuleBroken");
    throw std::runtime_error("broken on purpose");
}
