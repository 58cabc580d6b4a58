/*
 * Fills a default PrintSettings from the two recent-profile options. Each profile is read into a
 * local and moved in only on success, so a failed read leaves that part at its defaults.
 */
#include "DefaultPrintSettings.h"

#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/SlicerBackendFactory.h"

namespace Kavro {

namespace {

// The user's saved printer of that title, else the catalog preset named exactly so.
bool LoadRecentPrinter(const String& title, PrinterProfile& printer) {
    PrinterProfile saved;
    if (PrintProfileCatalog::LoadPrinter(title, saved)) {
        printer = std::move(saved);
        return true;
    }
    for (const PrinterPreset& preset : PrintProfileCatalog::LoadPrinterPresets()) {
        if (preset.name == title) {
            printer = PrinterProfile::FromPreset(preset);
            return true;
        }
    }
    return false;
}

}  // namespace

PrintSettings DefaultPrintSettings() {
    PrintSettings settings;
    const String printer_title = PrintSettings::recent_printer_profile.value();
    const String print_title = PrintSettings::recent_print_profile.value();
    if (!printer_title.empty()) {
        // The result is ignored; a failed lookup leaves settings.printer as default-constructed.
        LoadRecentPrinter(printer_title, settings.printer);
    }
    if (!print_title.empty()) {
        PrintProfile saved;
        if (PrintProfileCatalog::LoadPrint(print_title, saved)) {
            settings.print = std::move(saved);
        }
    } else if (const SlicerBackend* backend = SlicerBackendFactory::defaultBackend()) {
        const SlicerBackendCapabilities capabilities = backend->capabilities();
        settings.print.support_type = capabilities.preferred_support_type;
        settings.print.seam_position = capabilities.preferred_seam_position;
    }
    return settings;
}

}  // namespace Kavro
