#pragma once

#include "Beadline/BeadlineExport.h"
#include "Plintor/File.h"
#include "Plintor/String.h"

namespace Kavro {

// One printer of the catalog's printer index.
struct BEADLINE_EXPORT PrinterIndexEntry {
    static constexpr u32 kNoID = 0xFFFFFFFFu;

    u32 id = kNoID;  // the slot in the index
    String title;    // empty: a slot without a printer
    String vendor;
    String detail;  // fourth column of the index file, as read
    bool userProfile = false;
    File profileFile;       // the user profile's INI file, else empty
    u32 libraryId = kNoID;  // a user printer's library printer of the same title
};

}  // namespace Kavro
