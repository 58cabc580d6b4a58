#include "CatalogAccess.h"

namespace Kavro::CatalogAccess {

bool LoadPrinter(StringView title, PrinterProfile& profile) {
    if (title.empty()) {
        return false;
    }
    const File file = PrinterProfile::FilePathForTitle(title);
    if (!file.exists()) {
        return false;
    }
    PrinterProfile loaded;
    if (!loaded.readINIOptions(file)) {
        return false;
    }
    profile = std::move(loaded);
    return true;
}

u32 FindPrinterIdByTitle(StringView) {
    // The printer index is not reachable from here yet: no title names a catalog entry.
    return 0xFFFFFFFFu;
}

}  // namespace Kavro::CatalogAccess
