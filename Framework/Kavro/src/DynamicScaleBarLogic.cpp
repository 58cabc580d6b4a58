/*
 * Keeps a process-wide on/off flag for the dynamic scale bar and picks a rounded bar length.
 */
#include "Kavro/DynamicScaleBarLogic.h"

#include <atomic>
#include <cmath>

namespace Kavro {

namespace {
std::atomic<bool> g_enabled{false};
}

// The manager argument is ignored; only the flag changes.
void DynamicScaleBarLogic::SetEnabled(bool enabled, QTModelManager*) {
    g_enabled = enabled;
}

bool DynamicScaleBarLogic::IsEnabled() {
    return g_enabled;
}

double DynamicScaleBarLogic::NiceLength(double max_length) {
    // Zero, negative, NaN and infinite inputs all give 0.
    if (!(max_length > 0) || !std::isfinite(max_length)) {
        return 0.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(max_length)));
    // Returns the largest of 5, 2 or 1 times the power of ten that does not exceed the input. For
    // example, 730 has power 100 and gives 500, while 1.5 has power 1 and gives 1.
    for (double step : {5.0, 2.0, 1.0}) {
        if (step * power <= max_length) {
            return step * power;
        }
    }
    return power;
}

}  // namespace Kavro
