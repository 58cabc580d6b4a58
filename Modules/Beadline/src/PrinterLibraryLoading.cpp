// Loading one printer of the index, or the presets compatible with it, through the resource
// resolver: from the local library, or fetched from the resource server first.
#include <atomic>
#include <memory>

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "OrcaFolderSupport.h"
#include "Plintor/ConcurrentOperation.h"
#include "Plintor/ResourceResolver.h"
#include "UserProfileStore.h"

namespace Kavro {

namespace {

// Files of one request still on their way; the last to arrive finishes the request.
using PendingCount = std::shared_ptr<std::atomic<u32>>;

String LibraryPath(StringView vendor, StringView sub_folder, StringView name) {
    String path(vendor);
    path += '/';
    if (!sub_folder.empty()) {
        path += sub_folder;
        path += '/';
    }
    path += name;
    return path;
}

// True when a resource server is configured (only then can a request change a local file).
bool Online() {
    return !ResourceResolver::ResourceURL("orca_profiles/printers.idx").empty();
}

// Asks the resolver for one library file ("Vendor/sub/name" under "orca_profiles/"). The caches
// are invalidated only when the file changed during the request (fetched, or replaced), so a
// file that was already local costs nothing. done(available) runs exactly once.
void FetchLibraryFile(const String& relative, std::function<void(bool)> done) {
    const String resource = String("orca_profiles/") + relative;
    const FileStamp before = FileStamp::Of(ResourceResolver::LocalResourceFile(resource));
    ResourceResolver::ResolveResource(
        resource,
        [relative, resource, before, done = std::move(done)](bool ok, StringView local) {
            const bool available = ok && !local.empty();
            if (available) {
                if (!(before.exists && FileStamp::Of(File(local)) == before)) {
                    PrintProfileCatalog::MarkProfileFileDirty(relative);
                }
            } else {
                WarnAboutFile(resource,
                              "is not available (not in the library, and not fetched "
                              "from the resource server)");
            }
            if (done) {
                done(available);
            }
        },
        false);
}

// Fetches every named file of a sub-folder, then calls done() once. Offline there is nothing
// to fetch: the caller reads the local folder, whose parsers notice changed files themselves.
void FetchAll(const String& vendor, StringView sub_folder, const Buffer<String>& names,
              std::function<void()> done) {
    const bool online = Online();
    if (names.empty() || !online) {
        done();
        return;
    }
    PendingCount pending = std::make_shared<std::atomic<u32>>(names.size());
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    for (const String& name : names) {
        FetchLibraryFile(LibraryPath(vendor, sub_folder, name), [pending, finish](bool) {
            if (ConcurrentOperation::decrement(*pending) == 0) {
                (*finish)();
            }
        });
    }
}

// Resolves a printer's definition file; `then` gets its bundle, or null when unavailable.
void FetchDefinition(u32 id, std::function<void(std::shared_ptr<const PrinterDefBundle>)> then) {
    const String resource = String("orca_profiles/") + String::Number(id) + ".def";
    ResourceResolver::ResolveResource(
        resource,
        [resource, then = std::move(then)](bool ok, StringView local) {
            if (!ok || local.empty()) {
                WarnAboutFile(resource, "is not available; the printer cannot be loaded");
                then(nullptr);
                return;
            }
            const File file(local);
            String text;
            try {
                if (file.fileSize() > PrintProfileCatalog::kMaxDefBytes) {
                    WarnAboutFile(file, "larger than 1 MiB");
                    then(nullptr);
                    return;
                }
                const Buffer<u8> data = file.getData(PrintProfileCatalog::kMaxDefBytes);
                text = String(reinterpret_cast<const char*>(data.data()), data.size());
            } catch (...) {
                WarnAboutFile(file, "cannot be read");
                then(nullptr);
                return;
            }
            then(std::make_shared<const PrinterDefBundle>(
                PrintProfileCatalog::ParsePrinterDef(text)));
        },
        true);
}

// The presets of one kind for a printer, once its files are local.
template <class Preset>
Buffer<Preset> CompatibleLocal(const String& title);
template <>
Buffer<PrintPreset> CompatibleLocal<PrintPreset>(const String& title) {
    return PrintProfileCatalog::LoadCompatiblePrints(title);
}
template <>
Buffer<FilamentPreset> CompatibleLocal<FilamentPreset>(const String& title) {
    return PrintProfileCatalog::LoadCompatibleFilaments(title);
}

template <class Preset>
void LoadCompatible(const PrinterIndexEntry& entry, StringView sub_folder,
                    Buffer<String> PrinterDefBundle::*list,
                    std::function<void(bool, const Buffer<Preset>&)> callback) {
    const String title = entry.title;
    u32 library_id = entry.userProfile ? entry.libraryId : entry.id;
    String vendor = entry.vendor;
    {
        CatalogLock lock(CatalogMutex());
        const CatalogState& state = State();
        if (library_id != PrinterIndexEntry::kNoID && !entry.userProfile &&
            library_id >= state.library_count) {
            library_id = PrinterIndexEntry::kNoID;
        }
        if (library_id != PrinterIndexEntry::kNoID && library_id < state.index.size() &&
            !state.index[library_id].vendor.empty()) {
            vendor = state.index[library_id].vendor;
        }
    }
    const auto answer = [callback, title](bool ok) {
        const Buffer<Preset> presets = ok ? CompatibleLocal<Preset>(title) : Buffer<Preset>();
        if (callback) {
            callback(ok, presets);
        }
    };
    if (library_id == PrinterIndexEntry::kNoID) {
        answer(true);
        return;
    }
    if (!IsSinglePathComponent(vendor)) {
        answer(false);
        return;
    }
    FetchDefinition(library_id, [=](std::shared_ptr<const PrinterDefBundle> bundle) {
        if (!bundle) {
            answer(false);
            return;
        }
        FetchAll(vendor, sub_folder, (*bundle).*list, [answer] { answer(true); });
    });
}

// The last step of a printer load: its profile from the vendor's machine folder.
void FinishPrinter(u32 id, const PrinterIndexEntry& entry,
                   const std::shared_ptr<const PrinterDefBundle>& bundle,
                   const PrintProfileCatalog::PrinterCallback& callback) {
    PrinterProfile profile;
    bool found = false;
    {
        CatalogLock lock(CatalogMutex());
        File folder = PrintProfileCatalog::OrcaProfilesFolder();
        folder.appendPath(entry.vendor);
        folder.appendPath("machine/");
        for (const PrinterPreset& preset :
             PrintProfileCatalog::ParseOrcaPrinterFolder(folder, entry.vendor)) {
            if (preset.name == entry.title) {
                profile = PrinterProfile::FromPreset(preset);
                found = true;
                break;
            }
        }
        // Kept only while the slot still holds this printer (the index may have been rebuilt).
        CatalogState& state = State();
        if (found && id < state.index.size() && state.index[id].title == entry.title &&
            !state.index[id].userProfile) {
            state.printer_profiles.set(id, profile);
        }
    }
    if (!found) {
        WarnAboutFile(entry.vendor + "/machine/",
                      String("holds no printer named \"") + entry.title + "\"");
    }
    if (callback) {
        callback(found, found ? profile : PrinterProfile());
    }
    // Prefetch what the print dialog asks for next; nothing waits for it. Without a server
    // there is nothing to fetch: the loaders read the local files when they are asked.
    if (!found || !Online()) {
        return;
    }
    const auto prefetch = [&](StringView sub_folder, const Buffer<String>& names) {
        for (const String& name : names) {
            FetchLibraryFile(LibraryPath(entry.vendor, sub_folder, name), nullptr);
        }
    };
    prefetch("", bundle->bedFiles);
    prefetch("filament", bundle->filamentFiles);
    prefetch("process", bundle->processFiles);
}

}  // namespace

void PrintProfileCatalog::LoadPrinter(u32 id, PrinterCallback callback) {
    const auto fail = [&callback] {
        if (callback) {
            callback(false, PrinterProfile());
        }
    };
    PrinterIndexEntry entry;
    {
        CatalogLock lock(CatalogMutex());
        Printers();
        CatalogState& state = State();
        if (id >= state.index.size()) {
            lock.unlock();
            fail();
            return;
        }
        entry = state.index[id];  // a copy: a rebuild meanwhile does not switch the printer
        if (entry.userProfile) {
            PrinterProfile profile;
            const bool ok = ReadProfileFile(entry.profileFile, profile);
            lock.unlock();
            if (callback) {
                callback(ok, profile);
            }
            return;
        }
        if (const PrinterProfile* cached = state.printer_profiles.get(id)) {
            const PrinterProfile profile = *cached;
            lock.unlock();
            if (callback) {
                callback(true, profile);
            }
            return;
        }
    }
    if (entry.title.empty() || !IsSinglePathComponent(entry.vendor)) {
        fail();
        return;
    }
    FetchDefinition(id, [id, entry, callback](std::shared_ptr<const PrinterDefBundle> bundle) {
        if (!bundle) {
            if (callback) {
                callback(false, PrinterProfile());
            }
            return;
        }
        FetchAll(entry.vendor, "machine", bundle->machineFiles,
                 [id, entry, bundle, callback] { FinishPrinter(id, entry, bundle, callback); });
    });
}

void PrintProfileCatalog::LoadCompatibleWith(const PrinterIndexEntry& entry,
                                             PrintsCallback callback) {
    LoadCompatible<PrintPreset>(entry, "process", &PrinterDefBundle::processFiles,
                                std::move(callback));
}

void PrintProfileCatalog::LoadFilamentsFor(const PrinterIndexEntry& entry,
                                           FilamentsCallback callback) {
    LoadCompatible<FilamentPreset>(entry, "filament", &PrinterDefBundle::filamentFiles,
                                   std::move(callback));
}

}  // namespace Kavro
