#pragma once

#include "Beadline/BeadlineExport.h"
#include "Beadline/FilamentProfile.h"
#include "Beadline/PrintProfile.h"
#include "Beadline/PrinterProfile.h"
#include "Plintor/ApplicationOption.h"
#include "Plintor/Buffer.h"
#include "Plintor/JSONNode.h"

namespace Kavro {

// Everything one slice needs. Its JSON form is what a print preview stores; slicing reads its
// settings only from there, so every field a slice uses has a key.
struct BEADLINE_EXPORT PrintSettings {
    PrinterProfile printer;
    PrintProfile print;
    Buffer<FilamentProfile> filaments;  // one per extruder

    JSONNode toJSONNode() const;
    // Reads the keys present into this object; the filament list is replaced.
    void fromJSONNode(const JSONNode& node);
    // Makes the filament list as long as the printer's extruder count (at least one, at most
    // kMaxExtruders): new entries copy the first filament, extra ones are removed from the end.
    void syncFilamentsToExtruderCount();
    static constexpr u32 kMaxExtruders = 256;
    u32 wall_line_count() const { return print.wall_line_count; }

    // Titles of the printer and print profile used last: "Recent Printer Profile" and "Recent
    // Print Profile" in the user options' category "3D Printing", default empty.
    static ApplicationOption<String> recent_printer_profile;
    static ApplicationOption<String> recent_print_profile;
    // Registers both options with ApplicationOptions::UserOptions(), which gives them their
    // saved values. The module's registration export calls it when the module is loaded; it
    // is not done by a static initialiser, which would run before a test program (or the
    // launcher) has chosen the user-settings folder. A second call does nothing.
    static void RegisterUserOptions();
};

}  // namespace Kavro
