/*
 * Paints the title bar from the generated look: a full-width band in the theme's bar colour, a
 * border strip along its bottom, then every mark that suits the window's state. Each mark is
 * traced from its slice of the shared step table and filled or stroked in a palette colour, its
 * own colour or a gradient. make_title_splash wraps this painting in a drawing area whose draw
 * handler reads a Splash the widget owns and frees.
 */
#include "shell/splash.h"

#include <memory>
#include <string>

#include "shell/title_bar_look.h"

namespace vexa::shell {

namespace {

// The web view draws light letters on a dark ground a little heavier than their outline.
constexpr double kDarkTextStroke = 0.3;

// Any theme other than dark takes the light palette.
const StripPalette& palette_of(WindowTheme theme) {
  return theme == WindowTheme::dark ? title_bar_look().dark : title_bar_look().light;
}

void set_source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Ink::own, or any unlisted value, takes the mark's own colour.
const Rgba& ink_colour(const StripMark& mark, const StripPalette& palette) {
  switch (mark.ink) {
    case Ink::text:
      return palette.text;
    case Ink::muted:
      return palette.muted;
    case Ink::faint:
      return palette.faint;
    default:
      return mark.colour;
  }
}

// An empty or unknown stored value gives ForChoice::any, which no theme-button mark carries, so
// shown() hides all three theme buttons.
ForChoice choice_of(std::string_view stored) {
  if (stored == "dark") return ForChoice::dark;
  if (stored == "light") return ForChoice::light;
  if (stored == "system") return ForChoice::system;
  return ForChoice::any;  // no theme button
}

// ForSize::any marks show in both modes; fixed and resizable marks each show only in their mode.
bool shown(const StripMark& mark, const StripState& state) {
  if (mark.size == ForSize::fixed && state.resizable) return false;
  if (mark.size == ForSize::resizable && !state.resizable) return false;
  return mark.choice == ForChoice::any || mark.choice == choice_of(state.theme_choice);
}

// Every op other than 'M', 'L' and 'C' closes the contour, so 'Z' steps land in the default case.
void trace(cairo_t* cr, std::span<const OutlineStep> steps) {
  cairo_new_path(cr);
  for (const OutlineStep& step : steps) {
    switch (step.op) {
      case 'M':
        cairo_move_to(cr, step.x0, step.y0);
        break;
      case 'L':
        cairo_line_to(cr, step.x0, step.y0);
        break;
      case 'C':
        cairo_curve_to(cr, step.x0, step.y0, step.x1, step.y1, step.x2, step.y2);
        break;
      default:
        cairo_close_path(cr);
        break;
    }
  }
}

void draw_mark(cairo_t* cr, double width, const StripMark& mark, const StripPalette& palette, bool dark) {
  cairo_save(cr);
  // A right-anchored mark has a negative x: width 800 and x -46 place its origin at 754.
  cairo_translate(cr, mark.anchor == Anchor::right ? width + mark.x : mark.x, mark.y);
  trace(cr, title_bar_look().steps.subspan(mark.first, mark.count));
  cairo_pattern_t* gradient = nullptr;
  if (mark.gradient) {
    gradient = cairo_pattern_create_linear(mark.gx0, mark.gy0, mark.gx1, mark.gy1);
    cairo_pattern_add_color_stop_rgba(gradient, 0, mark.colour.r, mark.colour.g, mark.colour.b, mark.colour.a);
    cairo_pattern_add_color_stop_rgba(gradient, 1, mark.colour_to.r, mark.colour_to.g, mark.colour_to.b,
                                      mark.colour_to.a);
    cairo_set_source(cr, gradient);
  } else {
    set_source(cr, ink_colour(mark, palette));
  }
  // A stroke width wins over the text flag, so stroked icons are never thickened.
  if (mark.stroke > 0) {
    cairo_set_line_width(cr, mark.stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else if (mark.text && dark) {
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, kDarkTextStroke);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  if (gradient) cairo_pattern_destroy(gradient);
  // Restoring undoes this mark's translation and source before the next mark.
  cairo_restore(cr);
}

// state.theme_choice is only a view; the struct owns the text it views, so the view outlives the
// caller's string.
struct Splash {
  StripState state;
  std::string theme_choice;  // what state.theme_choice views
};

gboolean draw_splash(GtkWidget* widget, cairo_t* cr, gpointer data) {
  paint_title_splash(cr, gtk_widget_get_allocated_width(widget), static_cast<const Splash*>(data)->state);
  return FALSE;
}

}  // namespace

void paint_title_splash(cairo_t* cr, double width, const StripState& state) {
  const TitleBarLook& look = title_bar_look();
  const StripPalette& palette = palette_of(state.theme);
  set_source(cr, palette.bar);
  cairo_rectangle(cr, 0, 0, width, look.height);
  cairo_fill(cr);
  set_source(cr, palette.border);
  // Height 40 and border 1 fill the strip from y 39 to 40.
  cairo_rectangle(cr, 0, look.height - look.border, width, look.border);
  cairo_fill(cr);
  // Marks paint in table order, later ones over earlier ones.
  for (const StripMark& mark : look.marks)
    if (shown(mark, state)) draw_mark(cr, width, mark, palette, state.theme == WindowTheme::dark);
}

GdkRGBA page_background(WindowTheme theme) {
  const Rgba& c = palette_of(theme).page;
  return GdkRGBA{c.r, c.g, c.b, c.a};
}

GtkWidget* make_title_splash(const StripState& state) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, -1, static_cast<gint>(title_bar_look().height));
  gtk_widget_set_valign(area, GTK_ALIGN_START);
  gtk_widget_set_halign(area, GTK_ALIGN_FILL);
  auto splash = std::make_unique<Splash>(Splash{state, std::string(state.theme_choice)});
  // Until this runs, the copied view still points at the caller's string.
  splash->state.theme_choice = splash->theme_choice;
  g_signal_connect(area, "draw", G_CALLBACK(draw_splash), splash.get());
  // The widget takes ownership: its data destructor deletes the Splash when the widget goes, so
  // the draw handler's pointer stays valid while it can fire.
  g_object_set_data_full(G_OBJECT(area), "vexa-splash", splash.release(),
                         [](gpointer p) { std::unique_ptr<Splash> owned(static_cast<Splash*>(p)); });
  return area;
}

}  // namespace vexa::shell
