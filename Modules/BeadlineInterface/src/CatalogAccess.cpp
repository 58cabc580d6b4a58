#include "CatalogAccess.h"

#include "Beadline/PrintProfileCatalog.h"

namespace Kavro::CatalogAccess {

bool LoadPrinter(StringView title, PrinterProfile& profile) {
    return !title.empty() && PrintProfileCatalog::LoadPrinter(title, profile);
}

u32 FindPrinterIdByTitle(StringView title) {
    return title.empty() ? PrinterIndexEntry::kNoID
                         : PrintProfileCatalog::FindPrinterIdByTitle(title);
}

}  // namespace Kavro::CatalogAccess
