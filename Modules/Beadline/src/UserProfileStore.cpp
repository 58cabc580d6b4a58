// The user's own printer and print profiles: INI files under the user settings folder.
#include "Beadline/PrintProfileCatalog.h"

namespace Kavro {

namespace {

// Reads an INI profile file; false when it is missing or cannot be read.
template <class Profile>
bool ReadProfile(const File& file, Profile& profile) {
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

}  // namespace

void PrintProfileCatalog::MarkProfileFileDirty(StringView path) {
    if (path.empty()) {
        return;
    }
    InvalidatePrinterPresetCache(path);
}

bool PrintProfileCatalog::LoadPrinter(StringView title, PrinterProfile& profile) {
    return ReadProfile(PrinterProfile::FilePathForTitle(title), profile);
}

}  // namespace Kavro
