/*
 * Loads shared-library modules from a folder, calls each file's registration export, and keeps the
 * records that export adds along with the open library handles. Registration calls back into
 * AddModule on the same thread, and a thread-local path lets each added record learn which file it
 * came from. Later, the startup phases, UI setup, factory reset and shutdown each look up a named
 * hook in every record. Those hooks are called in registration order, except exit hooks, which run
 * in reverse. Shutdown runs the exit hooks, drops the records, waits for the worker pool to go
 * idle and only then closes the libraries, last loaded first.
 */
#include "Plintor/ModuleManager.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "Plintor/ThreadFunctions.h"

namespace Kavro {

// Owns one dlopen handle; destroying it closes the library, so it must outlive every record and
// hook taken from that file.
struct ModuleManager::LoadedFile {
    String path;
    void* handle = nullptr;
    ~LoadedFile() {
        if (handle) {
            dlclose(handle);
        }
    }
};

// Each record sits in its own heap entry, so its address holds while the entry list grows;
// forEachHook keeps record pointers after it drops the lock.
struct ModuleManager::Entry {
    Module record;
};

namespace {

// The module file whose registration export is running on this thread.
thread_local const String* t_loading_path = nullptr;

// Rethrows the stored exception to read its message; anything not derived from std::exception gets
// a fixed text.
String ExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return String(e.what());
    } catch (...) {
        return String("unknown exception");
    }
}

void LogText(const LogPtr& log, StringView text, u8 level) {
    log.addMessage(text, level);
}

}  // namespace

ModuleManager::ModuleManager() = default;

ModuleManager::~ModuleManager() {
    // Records first (their hook tables point into the files), then the files.
    m_entries.clear();
    m_files.clear();
}

ModuleManager& ModuleManager::Instance() {
    static ModuleManager manager;
    return manager;
}

void ModuleManager::AddModule(const Module& module) {
    Instance().add(module);
}

// Copies the record into a new entry; the file path is stamped only when the call comes from a
// registration export running on this thread, so modules added directly keep whatever path they
// carried.
void ModuleManager::add(const Module& module) {
    auto entry = std::make_unique<Entry>(Entry{module});
    if (t_loading_path) {
        entry->record.file_path = *t_loading_path;
    }
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

// Returns how many .so files in the folder registered at least one module; a missing folder logs a
// warning and returns 0.
u32 ModuleManager::loadModules(StringView folder, const LogPtr& log) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(folder.toStdString());
    if (!fs::is_directory(dir, ec)) {
        LogText(log, String("Module folder not found: ") + folder, LogLevel::Warning);
        return 0;
    }
    std::vector<fs::path> files;
    // The error-code constructor yields an empty range when the folder cannot be opened, so no
    // exception is thrown there.
    for (const auto& item : fs::directory_iterator(dir, ec)) {
        if (item.path().extension() == ".so" && item.is_regular_file(ec)) {
            files.push_back(item.path());
        }
    }
    // Sorting by path gives a fixed load order, e.g. liba.so before libb.so, and with it a fixed
    // hook order.
    std::sort(files.begin(), files.end());
    u32 loaded = 0;
    for (const auto& file : files) {
        if (loadModuleFile(StringView(file.string()), log)) {
            ++loaded;
        }
    }
    return loaded;
}

bool ModuleManager::loadModuleFile(StringView path, const LogPtr& log) {
    const String file_path(path);
    auto file = std::make_unique<LoadedFile>();
    file->path = file_path;
    // Clears any earlier error so the dlerror below describes this dlopen only.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so unresolved references fail here rather than at
    // first call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    file->handle = dlopen(file_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file->handle) {
        const char* error = dlerror();
        LogText(log, String("Could not load module ") + path + ": " + (error ? error : "unknown"),
                LogLevel::Error);
        return false;
    }

    // The module is named after its file; the export is plain or in the Kavro namespace.
    String stem(std::filesystem::path(file_path.toStdString()).stem().string());
    // Candidate names: for libfoo.so the stem libfoo is tried first, then foo.
    std::vector<String> names{stem};
    if (stem.startsWith("lib")) {
        names.emplace_back(stem.substr(3));
    }
    using Registration = void (*)();
    Registration registration = nullptr;
    for (const String& name : names) {
        // Example for foo: plain is AddfooFunctionsToModuleManager (30 characters) and mangled is
        // _ZN5Kavro30AddfooFunctionsToModuleManagerEv, the Itanium name of a parameterless
        // function in namespace Kavro.
        const String plain = "Add" + name + "FunctionsToModuleManager";
        const String mangled = "_ZN5Kavro" + String::Number(plain.size()) + plain + "Ev";
        for (const String* symbol : {&plain, &mangled}) {
            if (void* address = dlsym(file->handle, symbol->c_str())) {
                registration = reinterpret_cast<Registration>(address);
                break;
            }
        }
        if (registration) {
            break;
        }
    }
    // Returning here destroys file, which closes the library again.
    if (!registration) {
        LogText(log, String("Skipped ") + path + ": it has no module registration export",
                LogLevel::Warning);
        return false;
    }

    // The count before registration marks where this file's records begin, used both for rollback
    // and to spot a file that registered nothing.
    const u32 before = moduleCount();
    // Points at the local file_path, so it is reset before the function goes on; add copies the
    // string it points to.
    t_loading_path = &file_path;
    std::exception_ptr failure;
    try {
        registration();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared even on failure so later AddModule calls on this thread are not attributed to this
    // file.
    t_loading_path = nullptr;
    if (failure) {
        // Drop whatever the failed registration added, then the file.
        std::lock_guard lock(m_mutex);
        // Pops from the end down to the earlier count, e.g. 3 records before and 5 after removes
        // 2.
        while (m_entries.size() > before) {
            m_entries.pop_back();
        }
        LogText(log,
                String("Registration of module ") + path + " failed: " + ExceptionText(failure),
                LogLevel::Error);
        return false;
    }
    // A file that added nothing is closed again by its unique_ptr and not counted.
    if (moduleCount() == before) {
        LogText(log, String("Module ") + path + " registered nothing", LogLevel::Warning);
        return false;
    }
    std::lock_guard lock(m_mutex);
    // Kept open for as long as its records exist, since their hooks point into its code.
    m_files.push_back(std::move(file));
    return true;
}

// Returns copies, so callers may hold them after the lock is released.
std::vector<Module> ModuleManager::modules() const {
    std::lock_guard lock(m_mutex);
    std::vector<Module> out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        out.push_back(entry->record);
    }
    return out;
}

bool ModuleManager::hasModule(StringView name) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const auto& e) { return e->record.name == name; });
}

u32 ModuleManager::moduleCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<u32>(m_entries.size());
}

// Calls call for each record that has a hook under key, in registration order or reversed; an
// exception from one hook is logged with the module name and the remaining hooks still run.
template <class Call>
void ModuleManager::forEachHook(StringView key, bool reverse, const LogPtr& log, Call call) {
    // Collect under the lock, call without it: hooks may use the manager.
    std::vector<std::pair<Module*, ModuleFunction>> hooks;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries) {
            if (ModuleFunction f = entry->record.hook(key)) {
                hooks.emplace_back(&entry->record, f);
            }
        }
    }
    if (reverse) {
        std::reverse(hooks.begin(), hooks.end());
    }
    for (auto& [module, function] : hooks) {
        try {
            call(*module, function);
        } catch (...) {
            LogText(log,
                    String("Module ") + module->name + " failed in " + key + ": " +
                        ExceptionText(std::current_exception()),
                    LogLevel::Error);
        }
    }
}

// Initialize hooks receive their own record and may change it.
void ModuleManager::initializeModules(const LogPtr& log) {
    forEachHook(ModuleHook::Initialize, false, log, [](Module& module, ModuleFunction f) {
        reinterpret_cast<void (*)(Module&)>(f)(module);
    });
}

// Every module appends to one shared list; the combined list is stored for resources() and
// returned.
Buffer<ModuleDependency> ModuleManager::defineModuleResources(const LogPtr& log) {
    Buffer<ModuleDependency> list;
    forEachHook(ModuleHook::DefineModuleResources, false, log, [&](Module&, ModuleFunction f) {
        reinterpret_cast<void (*)(Buffer<ModuleDependency>&)>(f)(list);
    });
    std::lock_guard lock(m_mutex);
    m_resources = list;
    return list;
}

// Exit hooks run in reverse registration order, so a module loaded later ends before those loaded
// earlier; every other key runs in order.
void ModuleManager::runHook(StringView key, const LogPtr& log) {
    forEachHook(key, key == ModuleHook::OnExit, log,
                [](Module&, ModuleFunction f) { reinterpret_cast<void (*)()>(f)(); });
}

// Initialization and resource definition come first, then the fixed phases in the order listed.
void ModuleManager::runStartupPhases(const LogPtr& log) {
    initializeModules(log);
    defineModuleResources(log);
    for (StringView key :
         {ModuleHook::SetupFactories, ModuleHook::RegisterUserSettings, ModuleHook::SetupUIThemes,
          ModuleHook::SetUpdateChecker, ModuleHook::SetupFileStructure, ModuleHook::SetupManuals}) {
        runHook(key, log);
    }
}

// Both manager pointers are passed unchanged to each SetupUI hook.
void ModuleManager::setupUI(QTModelManager* models, QTWindowManager* windows, const LogPtr& log) {
    forEachHook(ModuleHook::SetupUI, false, log, [&](Module&, ModuleFunction f) {
        reinterpret_cast<void (*)(QTModelManager*, QTWindowManager*)>(f)(models, windows);
    });
}

void ModuleManager::factoryReset(const LogPtr& log) {
    runHook(ModuleHook::FactoryReset, log);
}

// Exit hooks run while the records and files still exist; the files are swapped out under the lock
// so the wait and the unloading happen without holding it.
void ModuleManager::shutdown(const LogPtr& log) {
    runHook(ModuleHook::OnExit, log);
    std::vector<std::unique_ptr<LoadedFile>> files;
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_resources.clear();
        files.swap(m_files);
    }
    // Module code may still run on the worker pool: let it finish before the code goes away.
    ThreadFunctions::WaitForIdle();
    // Unload in reverse load order, only after every exit hook has run.
    while (!files.empty()) {
        files.pop_back();
    }
}

// Holds the list from the last defineModuleResources call; shutdown clears it.
Buffer<ModuleDependency> ModuleManager::resources() const {
    std::lock_guard lock(m_mutex);
    return m_resources;
}

}  // namespace Kavro
