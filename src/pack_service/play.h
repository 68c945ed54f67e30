#pragma once
// Play: one pack from the button to a running game. Registers the operation, checks the
// active account's session, brings the pack up to date ("play"), chooses the memory,
// the extra JVM arguments and whether to join the pack's server, provides the agent and
// the natives, builds the command line, starts Java in the instance folder and hands the
// game to its exit watcher. Answers as soon as the game's process runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_service/pack_view.h"
#include "error/user_error.h"
#include "json/strict.h"
#include "pack_updater/pack_paths.h"
#include "platform/thread.h"
#include "service_state/launcher_service.h"
#include "storage/settings.h"

namespace vexa {

// The `options` argument of pack_play.
struct PlayOptions {
  std::optional<pack::Resolutions> resolutions;
  std::optional<bool> joinServer;  // none: the setting autoJoinServer decides

  static json::ReadResult<PlayOptions> read_json(const json::Value& v);
};

// The heap budget in MiB: the pack's override, else the default setting (both as they
// are), else the machine's automatic budget raised to the pack's recommendation.
std::uint32_t heap_budget_mb(const storage::Settings& settings, std::string_view pack_key, std::uint64_t total_mb,
                             std::uint32_t recommended_mb);

// The pack's extra JVM arguments when not blank, else the settings' when not blank.
std::optional<std::string> chosen_jvm_args(const storage::Settings& settings, std::string_view pack_key);

// The pack's view with status "running" once the game's process runs, or the failure.
// `start_watcher` starts the thread that waits for the game's end.
Result<catalog::PackView> play_pack(const LauncherService& service, const std::string& pack_key,
                                    const PlayOptions& options,
                                    const platform::ThreadStarter& start_watcher = platform::start_thread);

}  // namespace vexa
