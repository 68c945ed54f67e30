#include "shell/splash.h"

#include <memory>
#include <string>

#include "commands/app_config.h"
#include "shell/brand_outline.h"

namespace vexa::shell {

namespace {

// The page's title bar (its style sheet's .titlebar, .titlebar-brand, .titlebar-name and
// the 22-pixel logo), in CSS pixels.
constexpr double kBarHeight = 40;
constexpr double kLogoX = 12;
constexpr double kLogoY = 9;
constexpr double kLogoSize = 22;
// The name's box starts after the logo and the 8-pixel gap; the web view sets its first
// glyph a quarter pixel before that, and its baseline on the 25th row.
constexpr double kNameX = kLogoX + kLogoSize + 8 - 0.25;
constexpr double kNameBaseline = 25;

struct Look {
  GdkRGBA background{};
  GdkRGBA border{};
  GdkRGBA text{};
  // The web view draws light text on a dark ground a little heavier than its outline.
  double text_stroke = 0;
};

Look look_of(WindowTheme theme) {
  const auto& colours = theme == WindowTheme::dark ? app_config::kTitleBarDark : app_config::kTitleBarLight;
  Look look;
  gdk_rgba_parse(&look.background, std::string(colours.background).c_str());
  gdk_rgba_parse(&look.border, std::string(colours.border).c_str());
  gdk_rgba_parse(&look.text, std::string(colours.text).c_str());
  look.text_stroke = theme == WindowTheme::dark ? 0.3 : 0;
  return look;
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// The page's logo: a faceted "V" on a rounded emerald tile, in its 32-unit box.
void draw_logo(cairo_t* cr) {
  cairo_save(cr);
  cairo_translate(cr, kLogoX, kLogoY);
  cairo_scale(cr, kLogoSize / 32, kLogoSize / 32);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(1, 1, 31, 31);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0x34 / 255.0, 0xd3 / 255.0, 0x99 / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0x04 / 255.0, 0x78 / 255.0, 0x57 / 255.0);
  rounded_rect(cr, 1, 1, 30, 30, 8);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  cairo_move_to(cr, 8, 9);
  cairo_line_to(cr, 12.2, 9);
  cairo_line_to(cr, 16, 19.5);
  cairo_line_to(cr, 19.8, 9);
  cairo_line_to(cr, 24, 9);
  cairo_line_to(cr, 17.8, 24);
  cairo_line_to(cr, 14.2, 24);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0xec / 255.0, 0xfd / 255.0, 0xf5 / 255.0);
  cairo_fill(cr);
  cairo_move_to(cr, 16, 19.5);
  cairo_line_to(cr, 19.8, 9);
  cairo_line_to(cr, 24, 9);
  cairo_line_to(cr, 17.8, 24);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0xd1 / 255.0, 0xfa / 255.0, 0xe5 / 255.0, 0.75);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paint(cairo_t* cr, double width, const Look& look) {
  gdk_cairo_set_source_rgba(cr, &look.background);
  cairo_rectangle(cr, 0, 0, width, kBarHeight);
  cairo_fill(cr);
  gdk_cairo_set_source_rgba(cr, &look.border);
  cairo_rectangle(cr, 0, kBarHeight - 1, width, 1);
  cairo_fill(cr);
  draw_logo(cr);

  cairo_save(cr);
  cairo_translate(cr, kNameX, kNameBaseline);
  for (const OutlineStep& step : brand_name_outline()) {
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
  gdk_cairo_set_source_rgba(cr, &look.text);
  if (look.text_stroke > 0) {
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, look.text_stroke);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

gboolean draw_splash(GtkWidget* widget, cairo_t* cr, gpointer data) {
  paint(cr, gtk_widget_get_allocated_width(widget), *static_cast<const Look*>(data));
  return FALSE;
}

}  // namespace

void paint_title_splash(cairo_t* cr, double width, WindowTheme theme) { paint(cr, width, look_of(theme)); }

GtkWidget* make_title_splash(WindowTheme theme) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, -1, static_cast<gint>(kBarHeight));
  gtk_widget_set_valign(area, GTK_ALIGN_START);
  gtk_widget_set_halign(area, GTK_ALIGN_FILL);
  auto look = std::make_unique<Look>(look_of(theme));
  g_signal_connect(area, "draw", G_CALLBACK(draw_splash), look.get());
  g_object_set_data_full(G_OBJECT(area), "vexa-look", look.release(),
                         [](gpointer p) { std::unique_ptr<Look> owned(static_cast<Look*>(p)); });
  return area;
}

}  // namespace vexa::shell
