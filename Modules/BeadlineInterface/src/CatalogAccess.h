#pragma once

#include <functional>

#include "Beadline/PrintProfileCatalog.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/String.h"

namespace Kavro {

// The print dialog's questions to the profile catalog.
namespace CatalogAccess {

// Reads the user's saved printer profile of that title; false when it cannot be read.
bool LoadPrinter(StringView title, PrinterProfile& profile);
// Reads a saved printer of the index from the file it was listed from.
bool LoadPrinter(const PrinterIndexEntry& entry, PrinterProfile& profile);
// The catalog id of the printer of that title; 0xFFFFFFFF when there is none.
u32 FindPrinterIdByTitle(StringView title);
// The catalog id of the saved printer listed from that file; 0xFFFFFFFF when there is none.
u32 FindPrinterIdByFile(const File& file);
// The catalog id of the saved printer the profile was read from (its default INI file, listed
// under its title: two files may hold one title), else of the printer of its title.
u32 FindPrinterIdOf(const PrinterProfile& profile);

// The catalog's asynchronous preset loads: the callback comes once, maybe later and on another
// thread.
void LoadCompatibleWith(const PrinterIndexEntry& entry, PrintProfileCatalog::PrintsCallback done);
void LoadFilamentsFor(const PrinterIndexEntry& entry, PrintProfileCatalog::FilamentsCallback done);

// Test seam: while set, the hooks take the loads in place of the catalog (empty hooks restore
// the catalog).
struct PresetLoadHooks {
    std::function<void(const PrinterIndexEntry&, PrintProfileCatalog::PrintsCallback)> prints;
    std::function<void(const PrinterIndexEntry&, PrintProfileCatalog::FilamentsCallback)> filaments;
};
BEADLINEINTERFACE_EXPORT void SetPresetLoadHooks(PresetLoadHooks hooks);

}  // namespace CatalogAccess
}  // namespace Kavro
