#pragma once
// The page's title bar as the window draws it until the page's first frame: generated at
// build time (tool/title_bar_look.cpp) from the bar's description, the same file the
// page's build reads (ui/src/styles/title-bar.json), with its texts already set in the
// page's typefaces, so that start-up draws the bar without loading a typeface.
#include <cstdint>
#include <span>

namespace vexa::shell {

// One step of a path, in CSS pixels: 'M' move to (x0, y0), 'L' line to it, 'C' curve
// through (x0, y0) and (x1, y1) to (x2, y2), 'Z' close the contour.
struct OutlineStep {
  char op;
  float x0, y0, x1, y1, x2, y2;
};

struct Rgba {
  float r, g, b, a;
};

// The bar's colours in one theme.
struct StripPalette {
  Rgba page;    // the page's background, below the bar
  Rgba bar;     // the bar itself
  Rgba border;  // the line along its bottom
  Rgba text;    // the name
  Rgba muted;   // the buttons
  Rgba faint;   // the version
};

// The build tool writes these enumerators by their order: add new ones last.
// What a mark is drawn with: its own colours, or one of the theme's.
enum class Ink : std::uint8_t { own, text, muted, faint };
// Where a mark's x counts from: the bar's left edge, or its right edge (negative x).
enum class Anchor : std::uint8_t { left, right };
// Marks that only some windows show: by the stored resizable mode (the maximise button
// and everything left of it moves) and by the stored theme (the theme button).
enum class ForSize : std::uint8_t { any, fixed, resizable };
enum class ForChoice : std::uint8_t { any, dark, light, system };

// One thing on the bar: a letter run, an icon or a part of the logo.
struct StripMark {
  std::uint32_t first;  // its path: the look's steps [first, first + count)
  std::uint32_t count;
  float x, y;  // where the path's origin lies
  Anchor anchor;
  ForSize size;
  ForChoice choice;
  Ink ink;
  bool text;     // letters, which the web view sets a little heavier on a dark ground
  float stroke;  // 0: filled; else stroked this wide, with round ends and joins
  Rgba colour;   // Ink::own: the colour, or the gradient's first colour
  // Ink::own with a gradient: from `colour` at (gx0, gy0) to `colour_to` at (gx1, gy1),
  // in the path's own pixels.
  bool gradient;
  Rgba colour_to;
  float gx0, gy0, gx1, gy1;
};

struct TitleBarLook {
  float height;  // the bar with its bottom line
  float border;  // that line's width
  StripPalette light;
  StripPalette dark;
  std::span<const OutlineStep> steps;
  std::span<const StripMark> marks;
};

const TitleBarLook& title_bar_look();

}  // namespace vexa::shell
