/*
 * Defines the shell's application options and their defaults, and the text conversion for
 * ViewportLayoutTheme. It also registers each option once with the user options, under Viewport
 * and Window groups. The theme is written as its underlying number and read back from "0", "1" or
 * an enumerator name.
 */
#include "Kavro/KavroOptions.h"

#include <mutex>

#include "Panelkit/WidgetOptions.h"

namespace Kavro {

void StringStream<ViewportLayoutTheme>::toString(String& out, const ViewportLayoutTheme& value) {
    // Stored as the underlying number, not the name.
    out.append(String::Number(static_cast<u32>(value)));
}

bool StringStream<ViewportLayoutTheme>::fromString(StringView text, ViewportLayoutTheme& value) {
    // Surrounding whitespace is ignored and names match regardless of case. Any other text returns
    // false and leaves value unchanged.
    const String trimmed = String(text).trimmed();
    if (trimmed == "0" || trimmed.equalsIgnoreCase("e_dark")) {
        value = ViewportLayoutTheme::e_dark;
        return true;
    }
    if (trimmed == "1" || trimmed.equalsIgnoreCase("e_light")) {
        value = ViewportLayoutTheme::e_light;
        return true;
    }
    return false;
}

StringView StringStream<ViewportLayoutTheme>::getValidRegex() {
    // Lists the forms that fromString accepts.
    return "[01]|e_dark|e_light";
}

void StringStream<ViewportLayoutTheme>::toDisplayString(const ViewportLayoutTheme& value,
                                                        TranslatedString& out) {
    // Any value other than e_light is shown as Dark.
    out = value == ViewportLayoutTheme::e_light ? TR("Light") : TR("Dark");
}

// Defaults: dark theme, no grip-mode bits, design editors not docked, not right-sided, new-project
// dialog shown, and an empty dock layout.
ApplicationOption<ViewportLayoutTheme> ViewportOptions::viewport_layout_theme(
    ViewportLayoutTheme::e_dark);
ApplicationOption<BitFlag<u8>> DefaultSelectionEffect::grip_mode(BitFlag<u8>(0));
ApplicationOption<bool> WindowOptions::dock_design_editors(false);
ApplicationOption<bool> WindowOptions::is_right_sided(false);
ApplicationOption<bool> WindowOptions::show_new_project_dialog(true);
ApplicationOption<String> WindowOptions::dock_layout{String()};

void RegisterShellOptions() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register only once, so no option is added
    // twice.
    std::call_once(once, [] {
        // Widget options are registered first, inside the same once-only block.
        WidgetOptions::RegisterOptions();
        ApplicationOptions& options = ApplicationOptions::UserOptions();
        options.addOption(TR("Viewport"), TR("Viewport Layout Theme"),
                          ViewportOptions::viewport_layout_theme);
        options.addOption(TR("Viewport"), TR("Grip Mode"), DefaultSelectionEffect::grip_mode);
        options.addOption(TR("Window"), TR("Dock Design Editors"),
                          WindowOptions::dock_design_editors);
        options.addOption(TR("Window"), TR("Right Sided"), WindowOptions::is_right_sided);
        options.addOption(TR("Window"), TR("Show New Project Dialog"),
                          WindowOptions::show_new_project_dialog);
        options.addOption(TR("Window"), TR("Dock Layout"), WindowOptions::dock_layout);
    });
}

}  // namespace Kavro
