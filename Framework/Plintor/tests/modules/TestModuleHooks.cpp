/*
 * Gives the test modules a shared log of hook calls, appended to a file named in the environment,
 * and a check on whether the other test module is still loaded.
 */
#include "TestModuleHooks.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

void RecordCall(const char* module, const char* event) {
    const char* path = std::getenv("KAVRO_TEST_MODULE_LOG");
    if (!path) {
        return;
    }
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s:%s\n", module, event);
        std::fclose(f);
    }
}

bool PeersLoaded(const char* self) {
    const char* dir = std::getenv("KAVRO_TEST_MODULE_DIR");
    if (!dir) {
        return false;
    }
    for (const char* peer : {"TestModuleAlpha", "TestModuleBeta"}) {
        if (std::string(peer) == self) {
            continue;
        }
        const std::string path = std::string(dir) + "/" + peer + ".so";
        // RTLD_NOLOAD only finds a file that is already loaded and loads nothing; dlclose drops
        // the reference this call added.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) {
            return false;
        }
        dlclose(handle);
    }
    return true;
}
