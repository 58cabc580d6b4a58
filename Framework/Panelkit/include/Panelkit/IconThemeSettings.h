#pragma once

#include "Plintor/RGBColor.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// One icon theme: its name, its own icon, the resource folder its icons live in, and the colours
// the widget kit paints with while it is the current theme.
struct IconThemeSettings {
    TranslatedString display_name;  // also the theme's key
    String theme_icon;              // relative to ":/Resources/"
    String icon_folder;             // relative to ":/Resources/", ends with '/'
    RGBColor primary_color;         // accents, placeholder icons
    RGBColor secondary_color;       // confirmations
    RGBColor highlight_color;       // selection and focus
    RGBColor disabled_color;        // disabled text and icons
    u8 flags = 0;                   // bit 0: dark theme
};

}  // namespace Kavro
