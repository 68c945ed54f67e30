/*
 * Draws the window icon in memory with Cairo and returns it as a new GdkPixbuf that the caller
 * owns. The icon is a 128-pixel square with corners of radius 28, filled green, with a white
 * stroke 16 pixels wide through (34,34), (64,96) and (94,34).
 */
#include "shell/icon.h"

#include <gdk/gdk.h>

#include <cairo.h>

namespace vexa::shell {

GdkPixbuf* make_app_icon() {
  constexpr int size = 128;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double r = 28;
  cairo_new_sub_path(cr);
  // The four corner arcs run clockwise from the top right, and the path joins them with straight
  // edges.
  cairo_arc(cr, size - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, size - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.16, 0.62, 0.38);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 16);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 34, 34);
  cairo_line_to(cr, 64, 96);
  cairo_line_to(cr, 94, 34);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace vexa::shell
