#pragma once
// The window's two size modes: fixed at 1240 × 800 or resizable, fitted to the screen's
// work area where that is smaller.
#include "commands/window.h"

namespace vexa {

// Switches the window between the fixed 1240 × 800 size and the resizable mode;
// every step runs even when one before it failed, and failures are ignored. Where the
// screen's work area cannot hold 1240 × 800, the fixed mode gives the window the work
// area instead, resizable down to the page's minimum.
void apply_window_resizable(Window& window, bool resizable);

}  // namespace vexa
