/*
 * Gives the commands a Window backed by the GTK top-level window, plus GTK's theme lookup. Each
 * operation goes through act (no result) or ask (a result), which run it on the main thread
 * through GtkApp::on_main and wait for it. Both return the "window already closed" error once
 * forget() has cleared the widget after GTK destroys it. Size limits and the maximisable flag are
 * kept in the object and only touched inside those main-thread calls, so each geometry update
 * sends every stored limit together.
 */
#include "shell/gtk_window.h"

#include <algorithm>
#include <string>

#include "paths/paths.h"
#include "shell/gtk_app.h"

namespace vexa::shell {

WindowTheme current_gtk_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return WindowTheme::light;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  // Dark when the application prefers dark or the theme name contains "dark" in any case:
  // "Adwaita-Dark" becomes "adwaita-dark" and matches. The name string is GTK's copy and is freed
  // below.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  const std::string name = paths::ascii_lower(theme_name ? theme_name : "");
  g_free(theme_name);
  return prefer_dark || name.find("dark") != std::string::npos ? WindowTheme::dark : WindowTheme::light;
}

namespace {

constexpr const char* kGone = "окно уже закрыто";

// The monitor the window is on; before it is shown, the one it will open on (the window
// is centred on the monitor under the pointer), else the primary one.
GdkMonitor* monitor_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  // A mapped window already lies on a monitor; otherwise the pointer's position predicts the
  // monitor it will be centred on.
  if (GdkWindow* native = gtk_widget_get_window(widget); native && gtk_widget_get_mapped(widget))
    return gdk_display_get_monitor_at_window(display, native);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (GdkMonitor* at = gdk_display_get_monitor_at_point(display, x, y)) return at;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  // The last resort is the first monitor, which can be null on a display that has none;
  // monitor_work_area checks for this.
  return gdk_display_get_monitor(display, 0);
}

std::optional<LogicalSize> monitor_work_area(GtkWidget* widget) {
  GdkMonitor* monitor = monitor_of(widget);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // A monitor that reports an empty work area is treated as unknown rather than as a 0×0 limit.
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return LogicalSize{static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
}

class GtkMainWindow : public Window {
 public:
  GtkMainWindow(GtkApp& app, GtkWidget* widget) : app_(app), widget_(widget) {}

  std::string label() const override { return "main"; }

  WindowResult<void> minimize() override {
    return act([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  WindowResult<void> unminimize() override {
    return act([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  WindowResult<void> maximize() override {
    return act([](GtkWindow* w) { gtk_window_maximize(w); });
  }
  WindowResult<void> unmaximize() override {
    return act([](GtkWindow* w) { gtk_window_unmaximize(w); });
  }
  WindowResult<void> show() override {
    return act([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  WindowResult<void> hide() override {
    return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  WindowResult<void> set_focus() override {
    return act([](GtkWindow* w) { gtk_window_present(w); });
  }
  WindowResult<void> close() override {
    return act([](GtkWindow* w) { gtk_window_close(w); });
  }

  WindowResult<bool> is_maximized() override {
    return ask([](GtkWindow* w) { return gtk_window_is_maximized(w) != FALSE; });
  }
  WindowResult<bool> is_maximizable() override {
    // Reads the stored flag rather than GTK, because GTK has no such property; the flag starts
    // false.
    return ask([this](GtkWindow*) { return maximizable_; });
  }
  WindowResult<bool> is_minimized() override {
    return ask([](GtkWindow* w) {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      // Minimised is read from the GDK window's iconified state bit; before the window is realised
      // there is no GDK window and the answer is false.
      return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  WindowResult<bool> is_visible() override {
    return ask([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
  }
  WindowResult<WindowTheme> theme() override {
    return ask([](GtkWindow*) { return current_gtk_theme(); });
  }

  WindowResult<void> set_resizable(bool resizable) override {
    return act([resizable](GtkWindow* w) { gtk_window_set_resizable(w, resizable); });
  }
  // GTK has no separate maximise switch: the window manager offers maximising to
  // resizable windows, and the toggle command asks this flag first.
  WindowResult<void> set_maximizable(bool maximizable) override {
    return act([this, maximizable](GtkWindow*) { maximizable_ = maximizable; });
  }
  WindowResult<void> set_min_size(std::optional<LogicalSize> size) override {
    return act([this, size](GtkWindow* w) {
      min_ = size;
      apply_hints(w);
    });
  }
  WindowResult<void> set_max_size(std::optional<LogicalSize> size) override {
    return act([this, size](GtkWindow* w) {
      max_ = size;
      apply_hints(w);
    });
  }
  WindowResult<void> set_size(LogicalSize size) override {
    return act(
        [size](GtkWindow* w) { gtk_window_resize(w, static_cast<gint>(size.width), static_cast<gint>(size.height)); });
  }

  std::optional<LogicalSize> work_area() override {
    // A closed window gives no work area instead of an error: value_or turns the failed result
    // into nullopt.
    return ask([](GtkWindow* w) { return monitor_work_area(GTK_WIDGET(w)); }).value_or(std::nullopt);
  }

  // Runs on the main thread after GTK has destroyed the window, so the next act or ask sees the
  // null widget and fails without touching the destroyed one.
  void forget() { widget_ = nullptr; }

 private:
  void apply_hints(GtkWindow* w) {
    // Each call passes the whole set of hints, so the mask names just the limits stored now: with
    // a minimum of 800×600 and no maximum, only GDK_HINT_MIN_SIZE is set.
    GdkGeometry geometry{};
    int mask = 0;
    if (min_) {
      geometry.min_width = static_cast<gint>(min_->width);
      geometry.min_height = static_cast<gint>(min_->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (max_) {
      geometry.max_width = static_cast<gint>(max_->width);
      geometry.max_height = static_cast<gint>(max_->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
  }

  template <class F>
  WindowResult<void> act(F&& fn) {
    // The lambda captures fn by reference; on_main waits for the run to finish before it returns,
    // so fn is still alive when the lambda runs.
    return app_.on_main([&]() -> WindowResult<void> {
      // widget_ is read on the main thread, the same thread that clears it, so the check and the
      // call see the same state.
      if (!widget_) return std::unexpected(std::string(kGone));
      fn(GTK_WINDOW(widget_));
      return {};
    });
  }
  template <class F>
  auto ask(F&& fn) -> WindowResult<decltype(fn(nullptr))> {
    using T = decltype(fn(nullptr));
    return app_.on_main([&]() -> WindowResult<T> {
      if (!widget_) return std::unexpected(std::string(kGone));
      return fn(GTK_WINDOW(widget_));
    });
  }

  GtkApp& app_;
  GtkWidget* widget_;  // owned by GTK; cleared when it is destroyed
  bool maximizable_ = false;
  std::optional<LogicalSize> min_;
  std::optional<LogicalSize> max_;
};

}  // namespace

std::shared_ptr<Window> make_gtk_window(GtkApp& app, GtkWidget* window) {
  return std::make_shared<GtkMainWindow>(app, window);
}

// The cast assumes this Window came from make_gtk_window.
void forget_gtk_window(Window& window) { static_cast<GtkMainWindow&>(window).forget(); }

}  // namespace vexa::shell
