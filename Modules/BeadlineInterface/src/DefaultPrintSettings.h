#pragma once

#include "Beadline/PrintSettings.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"

namespace Kavro {

// The settings a new print preview starts with: the printer and print profiles used last
// ("Recent Printer Profile", "Recent Print Profile"); a printer title without a saved profile
// takes the catalog preset of exactly that name; without a recent print profile the default
// slicer backend's preferred support type and seam position. Anything that cannot be read
// leaves the defaults. No filaments.
//
// Safe on any thread (a preview may be made on a worker while the user interface runs): it
// reads options and backends under their locks and calls only catalog members that take the
// catalog's lock, each into a profile of its own.
BEADLINEINTERFACE_EXPORT PrintSettings DefaultPrintSettings();

}  // namespace Kavro
