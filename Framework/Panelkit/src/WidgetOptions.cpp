/*
 * Defines the interface options and their defaults: mode 0, animation scale 1.0, touch off, and no
 * new-window parent. RegisterOptions adds the first three to the user options under an Interface
 * group.
 */
#include "Panelkit/WidgetOptions.h"

namespace Kavro {

ApplicationOption<u8> WidgetOptions::widget_mode(0);
ApplicationOption<double> WidgetOptions::animation_scale(1.0);
ApplicationOption<bool> WidgetOptions::touch_optimized(false);
QPointer<QWidget> WidgetOptions::new_window_parent;

void WidgetOptions::RegisterOptions() {
    ApplicationOptions& options = ApplicationOptions::UserOptions();
    const TranslatedString group = TR("Interface");
    options.addOption(group, TR("Widget Mode"), widget_mode);
    options.addOption(group, TR("Animation Scale"), animation_scale);
    options.addOption(group, TR("Touch Optimized"), touch_optimized);
}

}  // namespace Kavro
