#pragma once

#include "Panelkit/PopupInfo.h"
#include "Plintor/UUID.h"

namespace Kavro {

// How a properties dialog shows: docked in the main window, or as a window of its own.
enum class DesignDialogStyle : u8 {
    e_default = 0,  // as the user option "Dock Design Editors" says
    e_docked = 1,
    e_window = 2,
    e_popup = 6,  // a window placed by the popup information
};

struct ShowPropertiesSettings {
    ShowPropertiesSettings() = default;
    ShowPropertiesSettings(const UUID& target, DesignDialogStyle dialog_style, PopupInfo info)
        : id(target), style(dialog_style), popup(std::move(info)) {}
    ShowPropertiesSettings(const UUID& target, u8 dialog_style, PopupInfo info)
        : ShowPropertiesSettings(target, static_cast<DesignDialogStyle>(dialog_style),
                                 std::move(info)) {}

    UUID id;
    DesignDialogStyle style = DesignDialogStyle::e_default;
    PopupInfo popup;
};

}  // namespace Kavro
