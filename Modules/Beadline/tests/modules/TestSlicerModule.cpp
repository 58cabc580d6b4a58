// A module whose registration registers a slicer backend. The backend's destructor and the
// unloading of this file are written to the file named by KAVRO_TEST_SLICER_LOG.
#include <cstdio>
#include <cstdlib>

#include "Beadline/SlicerBackendFactory.h"
#include "Plintor/ModuleManager.h"

using namespace Kavro;

namespace {

// Appends one line per event, opening and closing the file each time so every line is written out
// at once. Does nothing when the variable is unset or the file cannot be opened.
void Record(const char* event) {
    const char* path = std::getenv("KAVRO_TEST_SLICER_LOG");
    if (!path) {
        return;
    }
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", event);
        std::fclose(f);
    }
}

class ModuleBackend final : public SlicerBackend {
public:
    ~ModuleBackend() override { Record("backend destroyed"); }
    StringView id() const override { return "module-backend"; }
    TranslatedString displayName() const override { return TR("Module Backend"); }
    bool slice(const Buffer<MeshDefinition>&, const PrintSettings&, const File&,
               Buffer<ToolpathSegment>&, LogPtr, double*, double*) override {
        // Reports failure without touching the output toolpaths.
        return false;
    }
};

// A global whose destructor runs when this library's static objects are torn down.
struct UnloadMarker {
    ~UnloadMarker() { Record("module unloaded"); }
} g_unload_marker;

void Exit() {}

}  // namespace

// Exported with C linkage and default visibility so the name can be looked up in the loaded
// library.
extern "C" __attribute__((visibility("default"))) void
AddTestSlicerModuleFunctionsToModuleManager() {
    Module module("TestSlicerModule");
    module.hook_functions.insert(String("OnKavroExit"), ToModuleFunction(&Exit));
    ModuleManager::AddModule(module);
    SlicerBackendFactory::registerBackend(new ModuleBackend);
}
