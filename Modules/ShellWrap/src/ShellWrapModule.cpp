/*
 * Registers the ShellWrap module. The exported C function fills a Module with its display name,
 * version, icon, class and description. AddShellWrapFunctionsToModuleManager creates the module
 * named ShellWrap, fills it through that function and adds it to the module manager.
 */
#include "ShellWrap/ShellWrapModule.h"

#include "Plintor/ModuleManager.h"

extern "C" void ShellWrapInitializeForKavro(Kavro::Module& module) {
    using namespace Kavro;
    module.display_name = TranslatedString(Translator::DefaultID("Shell Wrap"), "Shell Wrap");
    module.version = "1.0.0";
    module.icon = "mesh";
    module.module_class = 1;
    module.description = TranslatedString(
        Translator::DefaultFastID("shell_wrap_module_description"),
        "Constructs 3D convex hulls (Quickhull, Incremental, Gift-Wrapping) and writes them as "
        "triangle meshes into Geometry objects.");
}

namespace Kavro {

void AddShellWrapFunctionsToModuleManager() {
    Module module(StringView("ShellWrap"));
    ShellWrapInitializeForKavro(module);
    ModuleManager::AddModule(module);
}

}  // namespace Kavro
