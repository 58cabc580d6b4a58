// The user's own printer and print profiles: INI files under the user settings folder.
#include "UserProfileStore.h"

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "Plintor/Resource.h"

namespace Kavro {

template <class Profile>
bool ReadProfileFile(const File& file, Profile& profile) {
    if (!file.exists()) {
        return false;
    }
    try {
        profile.setDefaultINIFile(file);
        return profile.readINIOptions(file);
    } catch (...) {
        return false;
    }
}

template <class Profile>
Buffer<ScannedProfile<Profile>> ScanProfileFolder(const File& folder) {
    Buffer<ScannedProfile<Profile>> result;
    if (!folder.exists()) {
        return result;
    }
    const Buffer<String> patterns{String("*.ini")};
    for (const File& file : folder.getChildrenMatching(patterns, false, kFileListAll)) {
        if (file.path().view().endsWith("/")) {
            continue;
        }
        Profile profile;
        if (!ReadProfileFile(file, profile)) {
            String text("Skipped the profile file \"");
            text += file.path();
            text += "\": it cannot be read";
            PrintProfileCatalog::Log().addMessage(text, LogLevel::Warning);
            continue;
        }
        if (profile.title.empty()) {
            profile.title = file.getPath(PathPart::e_name);
        }
        result.push_back({std::move(profile), file});
    }
    return result;
}

template Buffer<ScannedProfile<PrinterProfile>> ScanProfileFolder(const File&);
template Buffer<ScannedProfile<PrintProfile>> ScanProfileFolder(const File&);
template bool ReadProfileFile(const File&, PrinterProfile&);
template bool ReadProfileFile(const File&, PrintProfile&);

namespace {

void LogFailure(StringView action, const File& file, StringView reason) {
    String text("Could not ");
    text += action;
    text += " the profile \"";
    text += file.path();
    text += "\": ";
    text += reason;
    PrintProfileCatalog::Log().addMessage(text, LogLevel::Error);
}

// Titles that sanitise alike ("a b", "a/b", "a_b") share a file: it belongs to the title it
// holds, and an untitled file to anyone.
template <class Profile>
bool HoldsAnotherProfile(const File& file, StringView title) {
    if (!file.exists()) {
        return false;
    }
    Profile stored;
    return ReadProfileFile(file, stored) && !stored.title.empty() && stored.title != title;
}

template <class Profile>
bool LoadByTitle(StringView title, Profile& profile) {
    const File file = Profile::FilePathForTitle(title);
    if (HoldsAnotherProfile<Profile>(file, title)) {
        return false;
    }
    return ReadProfileFile(file, profile);
}

template <class Profile>
bool SaveProfile(Profile& profile) {
    const File file = Profile::FilePathForTitle(profile.title);
    if (profile.title.empty()) {
        LogFailure("save", file, "it has no title");
        return false;
    }
    if (HoldsAnotherProfile<Profile>(file, profile.title)) {
        LogFailure("save", file, "the file holds another profile whose title differs");
        return false;
    }
    try {
        profile.setDefaultINIFile(file);
        if (profile.saveINIOptions(file, false)) {
            return true;
        }
    } catch (...) {
    }
    LogFailure("save", file, "the file could not be written");
    return false;
}

template <class Profile>
bool DeleteProfile(StringView title) {
    const File file = Profile::FilePathForTitle(title);
    if (!file.exists()) {
        LogFailure("delete", file, "there is no such file");
        return false;
    }
    if (HoldsAnotherProfile<Profile>(file, title)) {
        LogFailure("delete", file, "the file holds another profile whose title differs");
        return false;
    }
    bool deleted = false;
    try {
        deleted = file.deleteFile(LogPtr()) && !file.exists();
    } catch (...) {
    }
    if (!deleted) {
        LogFailure("delete", file, "the file could not be removed");
    }
    return deleted;
}

}  // namespace

const Buffer<PrintProfile>& PrintProfileCatalog::Prints() {
    CatalogLock lock(CatalogMutex());
    CatalogState& state = State();
    if (!state.user_prints_valid) {
        state.user_prints.clear();
        for (auto& scanned : ScanProfileFolder<PrintProfile>(PrintProfile::UserSettingsFolder())) {
            state.user_prints.push_back(std::move(scanned.profile));
        }
        state.user_prints_valid = true;
    }
    return state.user_prints;
}

bool PrintProfileCatalog::LoadPrinter(StringView title, PrinterProfile& profile) {
    return LoadByTitle(title, profile);
}

bool PrintProfileCatalog::LoadPrint(StringView title, PrintProfile& profile) {
    return LoadByTitle(title, profile);
}

bool PrintProfileCatalog::SavePrinter(PrinterProfile& profile) {
    {
        CatalogLock lock(CatalogMutex());
        if (!SaveProfile(profile)) {
            return false;
        }
        State().index_loaded = false;
    }
    PrintersChanged().refreshListeners();
    return true;
}

bool PrintProfileCatalog::SavePrint(PrintProfile& profile) {
    CatalogLock lock(CatalogMutex());
    if (!SaveProfile(profile)) {
        return false;
    }
    State().user_prints_valid = false;
    return true;
}

bool PrintProfileCatalog::DeletePrinter(StringView title) {
    {
        CatalogLock lock(CatalogMutex());
        if (!DeleteProfile<PrinterProfile>(title)) {
            return false;
        }
        State().index_loaded = false;
    }
    PrintersChanged().refreshListeners();
    return true;
}

bool PrintProfileCatalog::DeletePrint(StringView title) {
    CatalogLock lock(CatalogMutex());
    if (!DeleteProfile<PrintProfile>(title)) {
        return false;
    }
    State().user_prints_valid = false;
    return true;
}

void PrintProfileCatalog::MarkProfileFileDirty(StringView path) {
    if (path.empty()) {
        return;
    }
    CatalogLock lock(CatalogMutex());
    State().printer_profiles.clear();
    InvalidatePrinterPresetCache(path);
    InvalidatePrintPresetCache(path);
    InvalidateFilamentPresetCache(path);
}

}  // namespace Kavro
