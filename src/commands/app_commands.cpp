#include <algorithm>

#include "commands/commands.h"
#include "log/logger.h"
#include "platform/memory.h"

namespace vexa::commands {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// The machine's memory in MiB as the settings see it: never below 2048, and 16384
// when the system cannot tell.
std::uint64_t total_memory_mb() {
  auto bytes = platform::physical_memory_bytes();
  if (!bytes) return 16384;
  return std::max<std::uint64_t>(*bytes / kMiB, 2048);
}

nlohmann::ordered_json app_info(const LauncherService& service) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["version"] = service.version;
  // The page shows these two as "what the shell runs on"; they name this build's host.
  info["electron"] = "WebKitGTK 4.1";
  info["node"] = "C++23";
  // The page's logic branches on the Windows values; they stay fixed on every machine.
  info["platform"] = "win32";
  info["arch"] = "x64";
  info["totalMemoryMb"] = total_memory_mb();
  info["userDataDir"] = service.data_dir.string();
  info["defaultInstallDir"] = (service.data_dir / "gamedata").string();
  return info;
}

nlohmann::ordered_json log_entries(const Logger& logger) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : logger.recent_log_entries()) list.push_back(serialize_log_entry(entry));
  return list;
}

}  // namespace

void register_app_commands(Dispatcher& d) {
  d.add("app_info", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return ResultDto::success(app_info(c.state().service)); });
  });
  d.add("logs_get", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return ResultDto::success(log_entries(*c.state().service.logger)); });
  });
}

}  // namespace vexa::commands
