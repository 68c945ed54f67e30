/*
 * Answers four page commands: the app's info, reading and patching the settings, and the recent
 * log entries. Each runs its work through guarded, so only the main window gets data. Only
 * settings_update reads an argument, and a missing or unreadable "patch" is rejected as plain text
 * before the guard runs.
 */
#include "commands/commands.h"
#include "commands/window_mode.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "storage/settings.h"
#include "storage/settings_update.h"

namespace vexa::commands {

namespace {

// Built as an ordered object, so the page receives the keys in the order they are set here.
nlohmann::ordered_json app_info(const LauncherService& service) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["version"] = service.version;
  // The page shows these two as "what the shell runs on"; they name this build's host.
  info["electron"] = "WebKitGTK 4.1";
  info["node"] = "C++23";
  // The page's logic branches on the Windows values; they stay fixed on every machine.
  info["platform"] = "win32";
  info["arch"] = "x64";
  info["totalMemoryMb"] = service.settings->total_memory_mb();
  info["userDataDir"] = service.data_dir.string();
  // Derived from the data directory alone, not from the saved settings.
  info["defaultInstallDir"] = (service.data_dir / "gamedata").string();
  // Unlike "platform" above, these are shown to the player: this build's own words.
  const auto& host = platform::host_platform();
  info["installModeLabels"] = {
      {"portable", host.portable_copy_label}, {"installer", host.installed_copy_label}, {"manual", "Ручной / Dev"}};
  return info;
}

nlohmann::ordered_json log_entries(const Logger& logger) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : logger.recent_log_entries()) list.push_back(serialize_log_entry(entry));
  return list;
}

// Saves the patch. Then, only when the save succeeded and the patch touched resizable_window,
// applies the saved value (not the requested one) to the calling window. With no known window the
// setting is still saved and no window changes.
ResultDto settings_update(const CommandCall& call, const storage::SettingsPatch& patch) {
  auto saved = storage::update_settings(*call.state().service.settings, patch);
  if (saved && patch.resizable_window) {
    if (auto window = call.window()) apply_window_resizable(*window, saved->resizable_window);
  }
  // A failed save becomes the failure envelope; a successful one answers with the whole saved
  // settings.
  return into_result_dto(saved, [](const storage::Settings& s) { return nlohmann::ordered_json(s); });
}

}  // namespace

void register_app_commands(Dispatcher& d) {
  d.add("app_info", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return ResultDto::success(app_info(c.state().service)); });
  });
  d.add("settings_get", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      return ResultDto::success(nlohmann::ordered_json(storage::load_settings(*c.state().service.settings)));
    });
  });
  d.add("settings_update", [](const CommandCall& c) -> Reply {
    auto patch = c.required<storage::SettingsPatch>("patch");
    if (!patch) return patch.error();
    return c.guarded([&] { return settings_update(c, *patch); });
  });
  d.add("logs_get", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return ResultDto::success(log_entries(*c.state().service.logger)); });
  });
}

}  // namespace vexa::commands
