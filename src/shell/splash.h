#pragma once
// What the window shows of the page before the page can draw anything itself: its title
// bar as the page draws it, with the launcher's mark and name in the page's own typeface,
// in the theme the page starts in. The page's first frame lands exactly under it, and the
// shell removes it once that frame is there.
#include <gtk/gtk.h>

#include "commands/window.h"

namespace vexa::shell {

// A widget as wide as the window and as tall as the page's title bar, to lie above the
// web view; it lets every input through.
GtkWidget* make_title_splash(WindowTheme theme);

// The same title bar painted at the top of `cr`, `width` pixels wide.
void paint_title_splash(cairo_t* cr, double width, WindowTheme theme);

}  // namespace vexa::shell
