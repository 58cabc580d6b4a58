// A module file that registers a FakeSlicer, as a slicer adapter module registers its backend.
// The backend's destructor and the unloading of this file are written to the file named by
// KAVRO_TEST_SLICER_LOG.
#include <cstdio>
#include <cstdlib>

#include "Beadline/SlicerBackendFactory.h"
#include "Plintor/ModuleManager.h"
#include "TestSupport/FakeSlicer.h"

namespace {

struct UnloadMarker {
    ~UnloadMarker() {
        if (const char* path = std::getenv("KAVRO_TEST_SLICER_LOG")) {
            if (FILE* f = std::fopen(path, "a")) {
                std::fprintf(f, "module unloaded\n");
                std::fclose(f);
            }
        }
    }
} g_unload_marker;

void Exit() {}

}  // namespace

extern "C" __attribute__((visibility("default"))) void AddFakeSlicerFunctionsToModuleManager() {
    using namespace Kavro;
    Module module("FakeSlicer");
    module.version = "1.0.0";
    module.hook_functions.insert(String("OnKavroExit"), ToModuleFunction(&Exit));
    ModuleManager::AddModule(module);
    SlicerBackendFactory::registerBackend(new Test::FakeSlicer);
}
