#pragma once
// What the window shows of the page before the page can draw anything itself: its title
// bar whole, as the page draws it in its first frame (the mark, the name, the version,
// the action buttons and the window buttons), on the page's background, in the theme the
// page starts in. The page's first frame lands exactly under it, and the shell removes it
// once that frame is there.
#include <gtk/gtk.h>

#include <string_view>

#include "commands/window.h"

namespace vexa::shell {

// What the page's first frame shows in its title bar beyond the theme's colours: the
// stored theme ("dark", "light" or "system", which the theme button names; empty: no
// such button) and whether the maximise button is there.
struct StripState {
  WindowTheme theme = WindowTheme::light;
  std::string_view theme_choice;
  bool resizable = false;
};

// A widget as wide as the window and as tall as the page's title bar, to lie above the
// web view; it lets every input through.
GtkWidget* make_title_splash(const StripState& state);

// The same title bar painted at the top of `cr`, `width` pixels wide.
void paint_title_splash(cairo_t* cr, double width, const StripState& state);

// The page's background in the theme.
GdkRGBA page_background(WindowTheme theme);

}  // namespace vexa::shell
