#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// Hooks are stored untyped; the key says which signature the manager calls them with.
using ModuleFunction = void (*)();

template <class F>
ModuleFunction ToModuleFunction(F* function) noexcept {
    return reinterpret_cast<ModuleFunction>(function);
}

// The hook keys, in the order the manager runs their phases at start-up.
namespace ModuleHook {
constexpr StringView Initialize = "InitializeForKavro";  // void(Module&)
constexpr StringView DefineModuleResources =
    "DefineModuleResourcesForKavro";                             // void(Buffer<ModuleDependency>&)
constexpr StringView SetupFactories = "SetupFactoriesForKavro";  // void()
constexpr StringView RegisterUserSettings = "RegisterUserSettingsForKavro";  // void()
constexpr StringView SetupUIThemes = "SetupUIThemesForKavro";                // void()
constexpr StringView SetUpdateChecker = "SetUpdateCheckerForKavro";          // void()
constexpr StringView SetupFileStructure = "SetupFileStructureForKavro";      // void()
constexpr StringView SetupManuals = "SetupManualsForKavro";                  // void()
constexpr StringView SetupUI = "SetupUIForKavro";         // void(QTModelManager*, QTWindowManager*)
constexpr StringView FactoryReset = "FactoryResetKavro";  // void()
constexpr StringView OnExit = "OnKavroExit";              // void()
}  // namespace ModuleHook

// The module record a module's registration export builds and hands to ModuleManager::AddModule.
struct PLINTOR_EXPORT Module {
    explicit Module(StringView module_name);

    Dictionary<String, ModuleFunction> hook_functions;  // key -> hook
    String version;
    TranslatedString display_name;
    String icon;
    TranslatedString description;
    String license_text;
    String library_web_page;
    bool is_optional = false;  // the user may switch the module off
    bool is_listed = false;    // shown in the list of modules
    u32 module_class = 0;      // 0 application, 1 feature module
    String name;               // the name the module was constructed with
    String file_path;          // the module file it came from; empty when linked in

    bool hasHook(StringView key) const { return hook_functions.contains(key); }
    ModuleFunction hook(StringView key) const {
        const ModuleFunction* f = hook_functions.get(key);
        return f ? *f : nullptr;
    }
};

enum class DependencyType : u8 {
    e_library = 0,
    e_plugin = 1,
    e_file = 2,
    e_resource = 3,
};

namespace OSType {
constexpr StringView all = "all";
}
namespace ConfigType {
constexpr StringView all = "all";
}
namespace PlatformType {
constexpr StringView all = "all";
}

// One declared resource dependency of a module.
struct alignas(64) ModuleDependency {
    ModuleDependency(DependencyType dependency_kind, StringView dependency_name,
                     StringView operating_systems, StringView configurations, StringView platforms)
        : kind(dependency_kind),
          name(dependency_name),
          os(operating_systems),
          config(configurations),
          platform(platforms) {}

    DependencyType kind = DependencyType::e_resource;
    String name;
    String os;
    String config;
    String platform;
};

}  // namespace Kavro
