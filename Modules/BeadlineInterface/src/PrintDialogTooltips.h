#pragma once

#include <span>

#include "BeadlineInterface/BeadlineInterfaceExport.h"

namespace Kavro {

// One rich tooltip of the print dialog: its translation key, the object name of its widget and
// its English HTML text.
struct PrintDialogTooltip {
    const char* id;
    const char* widget;
    const char* text;
};

// The dialog's tooltips, in the order they are installed.
BEADLINEINTERFACE_EXPORT std::span<const PrintDialogTooltip> PrintDialogTooltips();

}  // namespace Kavro
