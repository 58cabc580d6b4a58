/*
 * Routes the print dialog's catalog calls. Printer lookups return early on an empty title or file.
 * The two asynchronous preset loads go to process-wide hooks when those are set, and to the
 * catalog otherwise. The hooks live in a function-local static guarded by a mutex. Each load
 * copies them under the lock and calls the copy after releasing it.
 */
#include "CatalogAccess.h"

#include <mutex>

namespace Kavro::CatalogAccess {

namespace {

std::mutex& HooksMutex() {
    static std::mutex mutex;
    return mutex;
}

PresetLoadHooks& Hooks() {
    static PresetLoadHooks hooks;
    return hooks;
}

// Returning a copy lets the caller run a hook without holding the lock.
PresetLoadHooks CurrentHooks() {
    std::lock_guard lock(HooksMutex());
    return Hooks();
}

}  // namespace

bool LoadPrinter(StringView title, PrinterProfile& profile) {
    return !title.empty() && PrintProfileCatalog::LoadPrinter(title, profile);
}

bool LoadPrinter(const PrinterIndexEntry& entry, PrinterProfile& profile) {
    return PrintProfileCatalog::LoadPrinter(entry, profile);
}

u32 FindPrinterIdByTitle(StringView title) {
    return title.empty() ? PrinterIndexEntry::kNoID
                         : PrintProfileCatalog::FindPrinterIdByTitle(title);
}

// This is a linear scan of the index. Only user profiles with a non-empty title can match, and the
// first match wins.
u32 FindPrinterIdByFile(const File& file) {
    if (file.empty()) {
        return PrinterIndexEntry::kNoID;
    }
    for (const PrinterIndexEntry& entry : PrintProfileCatalog::Printers()) {
        if (entry.userProfile && !entry.title.empty() && entry.profileFile == file) {
            return entry.id;
        }
    }
    return PrinterIndexEntry::kNoID;
}

// Example: when two saved files share a title, the file lookup picks the one this profile was read
// from. If no entry is found for that file, or the entry's title differs from the profile's, the
// title lookup decides instead.
u32 FindPrinterIdOf(const PrinterProfile& profile) {
    const u32 id = FindPrinterIdByFile(profile.defaultINIFile());
    const PrinterIndexEntry* entry = PrintProfileCatalog::FindPrinter(id);
    return entry && entry->title == profile.title ? id : FindPrinterIdByTitle(profile.title);
}

void LoadCompatibleWith(const PrinterIndexEntry& entry, PrintProfileCatalog::PrintsCallback done) {
    // Each hook is tested on its own, so setting only prints still leaves filament loads to the
    // catalog.
    if (const PresetLoadHooks hooks = CurrentHooks(); hooks.prints) {
        hooks.prints(entry, std::move(done));
        return;
    }
    PrintProfileCatalog::LoadCompatibleWith(entry, std::move(done));
}

void LoadFilamentsFor(const PrinterIndexEntry& entry, PrintProfileCatalog::FilamentsCallback done) {
    if (const PresetLoadHooks hooks = CurrentHooks(); hooks.filaments) {
        hooks.filaments(entry, std::move(done));
        return;
    }
    PrintProfileCatalog::LoadFilamentsFor(entry, std::move(done));
}

void SetPresetLoadHooks(PresetLoadHooks hooks) {
    std::lock_guard lock(HooksMutex());
    Hooks() = std::move(hooks);
}

}  // namespace Kavro::CatalogAccess
