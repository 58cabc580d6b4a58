#pragma once

#include "Plintor/Types.h"

namespace Kavro {

// Asks the X11 window manager to activate a window of another client (_NET_ACTIVE_WINDOW),
// mapping it first when it is minimised. Does nothing without an X11 display.
void ActivateX11Window(u64 window_id);

}  // namespace Kavro
