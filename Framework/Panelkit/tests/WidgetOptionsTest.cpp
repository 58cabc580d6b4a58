/*
 * Checks the WidgetOptions defaults and that RegisterOptions files them under "Interface/…" keys
 * in the user options. Registering must not overwrite a value already set. A touch_optimized
 * listener is notified only when the value really changes.
 */
#include <gtest/gtest.h>

#include "Panelkit/WidgetOptions.h"

namespace Kavro {
namespace {

TEST(WidgetOptionsTest, RegistersUnderInterfaceAndKeepsValues) {
    EXPECT_EQ(WidgetOptions::widget_mode.defaultValue(), 0);
    EXPECT_DOUBLE_EQ(WidgetOptions::animation_scale.defaultValue(), 1.0);
    // Set before registering to prove that registration keeps this value rather than resetting it.
    WidgetOptions::widget_mode.set(2);
    WidgetOptions::RegisterOptions();
    ApplicationOptions& options = ApplicationOptions::UserOptions();
    for (const char* key :
         {"Interface/Widget Mode", "Interface/Animation Scale", "Interface/Touch Optimized"}) {
        EXPECT_NE(options.findOption(key), nullptr) << key;
    }
    EXPECT_EQ(WidgetOptions::widget_mode.value(), 2) << "registering keeps the value";

    int notices = 0;
    const auto id = WidgetOptions::touch_optimized.addListener([&] { ++notices; });
    WidgetOptions::touch_optimized.set(true);
    EXPECT_TRUE(WidgetOptions::IsTouchOptimized());
    // An equal value is not a change, so the listener count stays at 1.
    WidgetOptions::touch_optimized.set(true);
    EXPECT_EQ(notices, 1);
    // Restores the shared options and drops the listener, so later tests see the defaults.
    WidgetOptions::touch_optimized.set(false);
    WidgetOptions::touch_optimized.removeListener(id);
    WidgetOptions::widget_mode.reset();
}

}  // namespace
}  // namespace Kavro
