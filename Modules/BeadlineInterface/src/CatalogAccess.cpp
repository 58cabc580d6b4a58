#include "CatalogAccess.h"

#include "Beadline/PrintProfileCatalog.h"

namespace Kavro::CatalogAccess {

bool LoadPrinter(StringView title, PrinterProfile& profile) {
    return !title.empty() && PrintProfileCatalog::LoadPrinter(title, profile);
}

u32 FindPrinterIdByTitle(StringView) {
    // The catalog's printer index is not built yet: no title names a catalog entry.
    return 0xFFFFFFFFu;
}

}  // namespace Kavro::CatalogAccess
