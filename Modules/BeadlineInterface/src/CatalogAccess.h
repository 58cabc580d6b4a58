#pragma once

#include "Beadline/PrinterProfile.h"
#include "Plintor/String.h"

namespace Kavro {

// The print dialog's questions to the profile catalog.
namespace CatalogAccess {

// Reads the user's saved printer profile of that title; false when it cannot be read.
bool LoadPrinter(StringView title, PrinterProfile& profile);
// The catalog id of the printer of that title; 0xFFFFFFFF when there is none.
u32 FindPrinterIdByTitle(StringView title);

}  // namespace CatalogAccess
}  // namespace Kavro
