#include "commands/window_mode.h"

#include <algorithm>
#include <optional>

#include "commands/app_config.h"

namespace vexa {

namespace {

LogicalSize smaller_of(LogicalSize a, LogicalSize b) {
  return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

}  // namespace

void apply_window_resizable(Window& window, bool resizable) {
  const std::optional<LogicalSize> area = window.work_area();
  // The page's minimum, unless the screen itself is smaller still.
  const LogicalSize minimum = area ? smaller_of(app_config::kResizableMinSize, *area) : app_config::kResizableMinSize;
  if (resizable) {
    (void)window.set_min_size(minimum);
    (void)window.set_max_size(std::nullopt);
    (void)window.set_resizable(true);
    (void)window.set_maximizable(true);
    return;
  }
  if (window.is_maximized().value_or(false)) (void)window.unmaximize();
  if (!area || (area->width >= app_config::kFixedSize.width && area->height >= app_config::kFixedSize.height)) {
    (void)window.set_resizable(false);
    (void)window.set_maximizable(false);
    (void)window.set_min_size(app_config::kFixedSize);
    (void)window.set_max_size(app_config::kFixedSize);
    (void)window.set_size(app_config::kFixedSize);
    return;
  }
  // The fixed size would put part of the page (the footer's main button among it) off
  // the screen: the window takes the work area instead, and the player may still resize
  // it down to the page's minimum.
  (void)window.set_resizable(true);
  (void)window.set_maximizable(false);
  (void)window.set_min_size(minimum);
  (void)window.set_max_size(app_config::kFixedSize);
  (void)window.set_size(smaller_of(app_config::kFixedSize, *area));
}

}  // namespace vexa
