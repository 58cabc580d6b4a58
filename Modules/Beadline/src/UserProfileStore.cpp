// The user's own printer and print profiles: INI files under the user settings folder.
#include "UserProfileStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "Plintor/Exception.h"
#include "Plintor/Resource.h"
#include "ProfileFileCheck.h"

namespace Kavro {

namespace {

// The INI reader's limit.
constexpr u64 kMaxProfileTextBytes = u64(64) << 20;
// The longest file name (in bytes) that file systems take.
constexpr u32 kMaxFileNameBytes = NAME_MAX;

// Why a profile file that exists cannot be read.
String UnreadableReason(const File& file) {
    const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return String(std::strerror(errno));
    }
    ::close(fd);
    if (!file.isFile()) {
        return "it is not a plain file";
    }
    return file.fileSize() > kMaxProfileTextBytes ? String("it is larger than 64 MiB")
                                                  : String("out of memory or a read error");
}

// Writes a warning about a user profile file, once for each version of the file. A warning that
// cannot be written (no memory left) is dropped: reading the profiles goes on.
void WarnOnce(const File& file, StringView text) noexcept {
    try {
        CatalogLock lock(CatalogMutex());
        const FileStamp stamp = FileStamp::Of(file);
        Dictionary<String, FileStamp>& warned = State().warned_profile_files;
        if (const FileStamp* known = warned.get(file.path()); known && *known == stamp) {
            return;
        }
        warned.set(file.path(), stamp);
        PrintProfileCatalog::Log().addMessage(text, LogLevel::Warning);
    } catch (...) {
    }
}

template <class Profile>
String DamageMessage(const File& file, u32 dropped_keys) {
    String text;
    try {
        text = file.getText(kMaxProfileTextBytes);
    } catch (const Exception&) {
        return {};  // it was read a moment ago: changed meanwhile
    }
    const Buffer<String> problems = ProfileFileProblems<Profile>(text, dropped_keys);
    if (problems.empty()) {
        return {};
    }
    String message("The profile file \"");
    message += file.path();
    message += "\" is damaged: ";
    for (u32 i = 0; i < problems.size(); ++i) {
        message += i == 0 ? "" : "; ";
        message += problems[i];
    }
    message += ". The rest of it is used; the file is left as it is";
    return message;
}

void WarnCheckFailed(const File& file, const char* reason) noexcept {
    try {
        WarnOnce(file, String("The profile file \"") + file.path() +
                           "\" could not be checked for damage (" + reason +
                           "). It is used as it was read; the file is left as it is");
    } catch (...) {
    }
}

// Names what is wrong with a profile file just read, with the keys the read did not keep. A
// check that fails is a warning about the file, never a failure of the read.
template <class Profile>
void CheckReadProfile(const File& file, u32 dropped_keys) noexcept {
    try {
        if (const String message = DamageMessage<Profile>(file, dropped_keys); !message.empty()) {
            WarnOnce(file, message);
        }
    } catch (const std::bad_alloc&) {
        WarnCheckFailed(file, "out of memory");
    } catch (const std::exception& error) {
        WarnCheckFailed(file, error.what());
    } catch (...) {
        WarnCheckFailed(file, "an unknown failure");
    }
}

}  // namespace

template <class Profile>
bool ReadProfileFile(const File& file, Profile& profile) {
    if (!file.exists()) {
        return false;
    }
    bool read = false;
    u32 dropped_keys = 0;
    try {
        profile.setDefaultINIFile(file);
        read = profile.readINIOptions(file, &dropped_keys);
    } catch (...) {
    }
    if (!read) {
        try {
            String text("Skipped the profile file \"");
            text += file.path();
            text += "\": it cannot be read (";
            text += UnreadableReason(file);
            text += ")";
            WarnOnce(file, text);
        } catch (...) {
        }
        return false;
    }
    CheckReadProfile<Profile>(file, dropped_keys);
    return true;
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

// Why the profile cannot be written to the file of its title, or empty when it can: no title,
// a file name longer than file systems take, or a file of that name that holds another title
// or cannot be read (saving would replace a profile).
template <class Profile>
String SaveRefusal(const Profile& profile, const File& file) {
    if (profile.title.empty()) {
        return "it has no title";
    }
    const String name = file.name();
    if (name.size() > kMaxFileNameBytes) {
        return String("its file name would be ") + String::Number(name.size()) +
               " bytes long, and a file name may have at most " +
               String::Number(kMaxFileNameBytes) + " (a letter beyond A-Z takes two bytes or more)";
    }
    if (!file.exists()) {
        return {};
    }
    Profile stored;
    bool readable = false;
    try {
        readable = stored.readINIOptions(file);
    } catch (...) {
    }
    if (!readable) {
        return String("its file, \"") + name + "\", cannot be read (" + UnreadableReason(file) +
               "), so it may hold another profile";
    }
    if (!stored.title.empty() && stored.title != profile.title) {
        return String("its file, \"") + name + "\", holds another profile, \"" + stored.title +
               "\", which saving would replace";
    }
    return {};
}

// True when the file lies directly in the folder.
bool InFolder(const File& file, const File& folder) {
    const StringView path = file.path();
    const StringView prefix = folder.path();
    return path.startsWith(prefix) && path.size() > prefix.size() &&
           path.substr(prefix.size()).indexOf('/') == StringView::npos;
}

// The file a profile is saved to: the user's file it was read from while that holds its title
// (a copy made by hand stays the profile it was read from), else the file of its title.
template <class Profile>
File SaveTarget(const Profile& profile) {
    const File named = Profile::FilePathForTitle(profile.title);
    const File& own = profile.defaultINIFile();
    if (own.empty() || own == named || !InFolder(own, Profile::UserSettingsFolder()) ||
        profile.title.empty()) {
        return named;
    }
    Profile stored;
    return ReadProfileFile(own, stored) && stored.title == profile.title ? own : named;
}

template <class Profile>
bool SaveProfile(Profile& profile, String& failure) {
    const File file = SaveTarget(profile);
    failure = SaveRefusal(profile, file);
    if (failure.empty()) {
        String reason;
        try {
            profile.setDefaultINIFile(file);
            if (profile.saveINIOptions(file, false, &reason)) {
                return true;
            }
        } catch (...) {
        }
        failure = String("its file, \"") + file.path() + "\", could not be written";
        if (!reason.empty()) {
            failure += " (" + reason + ")";
        }
    }
    LogFailure("save", file, failure);
    return false;
}

// Why a file that is there could not be deleted: what keeps the caller from changing its
// folder, or empty when nothing seen does.
String DeleteProblem(const File& file) {
    if (::access(file.getParentDirectory().path().c_str(), W_OK | X_OK) != 0) {
        return String(std::strerror(errno));
    }
    return {};
}

// Deletes a profile file unless it holds another title than `title`; otherwise `failure` says
// why, in words that follow "it was not deleted: ".
template <class Profile>
bool DeleteProfileFile(const File& file, StringView title, String& failure) {
    const String name = file.name();
    failure.clear();
    if (!file.exists()) {
        failure = String("its file, \"") + name + "\", no longer exists";
    } else if (Profile stored;
               ReadProfileFile(file, stored) && !stored.title.empty() && stored.title != title) {
        failure = String("its file, \"") + name + "\", now holds another profile, \"" +
                  stored.title + "\"";
    } else {
        bool deleted = false;
        try {
            deleted = file.deleteFile(LogPtr()) && !file.exists();
        } catch (...) {
        }
        if (deleted) {
            return true;
        }
        failure = String("its file, \"") + file.path() + "\", could not be removed";
        if (const String problem = DeleteProblem(file); !problem.empty()) {
            failure += " (" + problem + ")";
        }
    }
    LogFailure("delete", file, failure);
    return false;
}

template <class Profile>
bool DeleteProfile(StringView title) {
    String failure;
    return DeleteProfileFile<Profile>(Profile::FilePathForTitle(title), title, failure);
}

// The file a user printer of the index was read from, when it lies in the printer folder.
bool UserPrinterFile(const PrinterIndexEntry& entry, File& file) {
    if (!entry.userProfile || !InFolder(entry.profileFile, PrinterProfile::UserSettingsFolder())) {
        return false;
    }
    file = entry.profileFile;
    return true;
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

bool PrintProfileCatalog::LoadPrinter(const PrinterIndexEntry& entry, PrinterProfile& profile) {
    File file;
    return UserPrinterFile(entry, file) && ReadProfileFile(file, profile);
}

bool PrintProfileCatalog::LoadPrint(StringView title, PrintProfile& profile) {
    return LoadByTitle(title, profile);
}

bool PrintProfileCatalog::SavePrinter(PrinterProfile& profile) {
    String failure;
    return SavePrinter(profile, failure);
}

bool PrintProfileCatalog::SavePrinter(PrinterProfile& profile, String& failure) {
    {
        CatalogLock lock(CatalogMutex());
        if (!SaveProfile(profile, failure)) {
            return false;
        }
        State().index_loaded = false;
    }
    PrintersChanged().refreshListeners();
    return true;
}

bool PrintProfileCatalog::SavePrint(PrintProfile& profile) {
    CatalogLock lock(CatalogMutex());
    String failure;
    if (!SaveProfile(profile, failure)) {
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

bool PrintProfileCatalog::DeletePrinter(const PrinterIndexEntry& entry, String& failure) {
    bool deleted = false;
    {
        CatalogLock lock(CatalogMutex());
        File file;
        if (!UserPrinterFile(entry, file)) {
            failure = "it is not a saved printer profile";
            String text("Could not delete the printer \"");
            text += entry.title;
            text += "\": ";
            text += failure;
            Log().addMessage(text, LogLevel::Error);
            return false;
        }
        deleted = DeleteProfileFile<PrinterProfile>(file, entry.title, failure);
        // A file gone or holding another title since the index was read: the index follows.
        if (!deleted && file.exists() && !HoldsAnotherProfile<PrinterProfile>(file, entry.title)) {
            return false;
        }
        State().index_loaded = false;
    }
    PrintersChanged().refreshListeners();
    return deleted;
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
