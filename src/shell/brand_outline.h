#pragma once
// The launcher's name as the page's title bar sets it, as a path: shaped at build time
// (tool/brand_outline.cpp) so that start-up draws it without loading a typeface.
#include <span>

namespace vexa::shell {

// One step of the path, in CSS pixels, the pen starting at (0, 0) on the baseline:
// 'M' move to (x0, y0), 'L' line to it, 'C' curve through (x0, y0) and (x1, y1) to
// (x2, y2), 'Z' close the contour.
struct OutlineStep {
  char op;
  float x0, y0, x1, y1, x2, y2;
};

std::span<const OutlineStep> brand_name_outline();

}  // namespace vexa::shell
