/*
 * Registers the commands on the main window and its native dialogs: picking a folder or the Java
 * program, reading the system theme, minimizing, toggling maximize, closing and reading the
 * maximized state. When the window is absent, queries answer a default, toggling answers ok
 * without acting, and minimize and close answer an error. Both dialogs are modal to the calling
 * window and answer the chosen path, or null when cancelled.
 */
#include <filesystem>
#include <system_error>

#include "commands/app_config.h"
#include "commands/commands.h"
#include "commands/dialogs.h"
#include "platform/platform.h"

namespace vexa::commands {

namespace {

std::string window_missing() { return "окно «main» не найдено"; }

// Calls one Window operation through a member pointer. A missing window fails in the same way as a
// failed operation, titled by error_title with the toolkit's text as detail.
ResultDto window_action(const CommandCall& call, std::string_view error_title, WindowResult<void> (Window::*action)()) {
  auto window = call.window();
  WindowResult<void> done = window ? ((*window).*action)() : std::unexpected(window_missing());
  if (!done) return ResultDto::failure(user_error(ErrorCode::unknown, std::string(error_title), done.error()));
  return ResultDto::success();
}

ResultDto toggle_maximize(const CommandCall& call) {
  auto window = call.window();
  // A missing window, one that cannot be maximized, or a failed query makes the toggle a no-op
  // that still answers ok.
  if (!window || !window->is_maximizable().value_or(false)) return ResultDto::success();
  // A failed is_maximized counts as not maximized, so the toggle maximizes; the outcome of either
  // call is ignored.
  if (window->is_maximized().value_or(false)) {
    (void)window->unmaximize();
  } else {
    (void)window->maximize();
  }
  return ResultDto::success();
}

ResultDto pick_directory(const CommandCall& call, const std::optional<std::string>& default_path) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::pick_folder;
  request.title = "Выберите папку для сборок и данных Minecraft";
  request.owner_label = call.window_label();
  // The start folder is set only when the default path exists; a failed check sets ec and counts
  // as absent instead of throwing.
  if (default_path) {
    std::error_code ec;
    if (std::filesystem::exists(*default_path, ec)) request.start = std::filesystem::path(*default_path);
  }
  // path_or_null turns a cancelled dialog into a null answer.
  return ResultDto::success(path_or_null(ask_dialog(call.app(), std::move(request))));
}

ResultDto pick_java(const CommandCall& call) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::pick_file;
  request.title = "Выберите исполняемый файл Java";
  request.owner_label = call.window_label();
  // The Java program as this system names it ("java" here, "java.exe" on Windows).
  request.filters.push_back({"Java", {std::string(platform::host_platform().java_executable)}});
  return ResultDto::success(path_or_null(ask_dialog(call.app(), std::move(request))));
}

}  // namespace

void register_window_commands(Dispatcher& d) {
  d.add("dialog_pick_directory", [](const CommandCall& c) -> Reply {
    auto default_path = c.optional<std::string>("defaultPath");
    if (!default_path) return default_path.error();
    return c.guarded([&] { return pick_directory(c, *default_path); });
  });
  d.add("dialog_pick_java", [](const CommandCall& c) -> Reply { return c.guarded([&] { return pick_java(c); }); });
  d.add("theme_get_system", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      auto window = c.window();
      // Without a window, or without a theme answer from it, the page is told light.
      auto theme = window ? window->theme().value_or(WindowTheme::light) : WindowTheme::light;
      return ResultDto::success(std::string(window_theme_text(theme)));
    });
  });
  d.add("window_minimize", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return window_action(c, "Ошибка окна", &Window::minimize); });
  });
  d.add("window_toggle_maximize",
        [](const CommandCall& c) -> Reply { return c.guarded([&] { return toggle_maximize(c); }); });
  d.add("window_close", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return window_action(c, "Ошибка закрытия окна", &Window::close); });
  });
  d.add("window_is_maximized", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      auto window = c.window();
      // A missing window and a failed query both answer false.
      return ResultDto::success(window ? window->is_maximized().value_or(false) : false);
    });
  });
}

}  // namespace vexa::commands
