#pragma once

#include "Panelkit/ProgressWidget.h"

namespace Kavro {

// The progress widget under its other name.
using QCustomProgressBar = ProgressWidget;

}  // namespace Kavro
