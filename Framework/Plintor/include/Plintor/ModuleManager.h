#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Plintor/Log.h"
#include "Plintor/Module.h"
#include "Plintor/PlintorExport.h"

namespace Kavro {

class QTModelManager;
class QTWindowManager;

// Keeps the registered modules, loads module files, and runs their hooks by phase.
//
// Phase order at start-up: InitializeForKavro, DefineModuleResourcesForKavro,
// SetupFactoriesForKavro, RegisterUserSettingsForKavro, SetupUIThemesForKavro,
// SetUpdateCheckerForKavro, SetupFileStructureForKavro, SetupManualsForKavro, then
// SetupUIForKavro once the windows exist. FactoryResetKavro runs only on request. At shutdown
// OnKavroExit runs for every module (in reverse registration order) before any module file is
// unloaded, because registries may own objects whose code lives in another module.
// Within a phase, modules run in registration order; files load in file-name order.
class PLINTOR_EXPORT ModuleManager {
public:
    ModuleManager();
    ~ModuleManager();
    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    static ModuleManager& Instance();
    // Keeps a copy of the record (registration exports call this).
    static void AddModule(const Module& module);

    // Loads every "*.so" file of `folder` in name order. Files that fail are reported in the log
    // and skipped. Returns the number of modules loaded.
    u32 loadModules(StringView folder, const LogPtr& log);
    // Loads one module file and calls its registration export. False (and a log message) when the
    // file cannot be loaded, has no export, or its registration throws or adds nothing.
    bool loadModuleFile(StringView path, const LogPtr& log);

    // Copies of the records, in registration order.
    std::vector<Module> modules() const;
    bool hasModule(StringView name) const;
    u32 moduleCount() const;

    // Phases.
    void runStartupPhases(const LogPtr& log);
    void initializeModules(const LogPtr& log);
    Buffer<ModuleDependency> defineModuleResources(const LogPtr& log);
    void runHook(StringView key, const LogPtr& log);  // hooks without arguments
    void setupUI(QTModelManager* models, QTWindowManager* windows, const LogPtr& log);
    void factoryReset(const LogPtr& log);
    // Runs OnKavroExit for every module, then unloads every module file and forgets all records.
    void shutdown(const LogPtr& log);
    // The resource dependencies collected by the last start-up.
    Buffer<ModuleDependency> resources() const;

private:
    struct Entry;
    struct LoadedFile;

    void add(const Module& module);
    template <class Call>
    void forEachHook(StringView key, bool reverse, const LogPtr& log, Call call);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<std::unique_ptr<LoadedFile>> m_files;
    Buffer<ModuleDependency> m_resources;
};

}  // namespace Kavro
