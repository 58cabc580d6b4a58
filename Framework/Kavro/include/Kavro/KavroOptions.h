#pragma once

#include "Kavro/KavroExport.h"
#include "Plintor/ApplicationOption.h"
#include "Plintor/BitFlag.h"

namespace Kavro {

// How the viewport looks: 0 dark background, 1 light gradient.
enum class ViewportLayoutTheme : u8 {
    e_dark = 0,
    e_light = 1,
};

template <>
class KAVRO_EXPORT StringStream<ViewportLayoutTheme> {
public:
    static void toString(String& out, const ViewportLayoutTheme& value);
    static bool fromString(StringView text, ViewportLayoutTheme& value);
    static StringView getValidRegex();
    static void toDisplayString(const ViewportLayoutTheme& value, TranslatedString& out);
};

class KAVRO_EXPORT ViewportOptions {
public:
    static ApplicationOption<ViewportLayoutTheme> viewport_layout_theme;
};

class KAVRO_EXPORT DefaultSelectionEffect {
public:
    // Bits of grip handles drawn around selected models; bit 6: the placement grips.
    static ApplicationOption<BitFlag<u8>> grip_mode;
};

class KAVRO_EXPORT WindowOptions {
public:
    static ApplicationOption<bool> dock_design_editors;
    static ApplicationOption<bool> is_right_sided;
    static ApplicationOption<bool> show_new_project_dialog;
    // The main window's docks as it last closed (Qt's saved state, base64).
    static ApplicationOption<String> dock_layout;
};

// Adds the shell's options (and the widget kit's) to the user options, once.
KAVRO_EXPORT void RegisterShellOptions();

// Sets an option's default and, when its value differs, the value (telling the listeners).
template <class T>
void SetOptionDefault(ApplicationOption<T>& option, const T& value) {
    option.setDefault(value);
    option.set(value);
}

}  // namespace Kavro
