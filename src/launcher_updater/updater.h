#pragma once
// The self-updater's shared state: one per process, created by the composition root
// and shared by every command. Every change of the update state goes through one
// function, so that each change reaches the page as one event carrying the state right
// after it.
//
// Locks: the state, the download slot and the installation mark each have their own,
// held only to copy, test or change, never across a request, a file operation or a
// wait. The listener runs after the state lock is released, under its own slot's lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "error/cancel.h"
#include "error/clock.h"
#include "error/user_error.h"
#include "http/policy.h"
#include "platform/platform.h"
#include "service_state/install_mode.h"
#include "service_state/update_state.h"

namespace vexa {
class Logger;
namespace http {
class HttpClient;
}
}  // namespace vexa

namespace vexa::launcher_updater {

struct UpdaterConfig {
  std::filesystem::path data_dir;
  std::string release_api_url{http::kLauncherReleaseUrl};
  std::string current_version;
  // The running executable, how the copy is installed and whether it can install itself.
  InstallInfo install;
  std::shared_ptr<const http::HttpClient> http;
  std::shared_ptr<Logger> logger;
  // Ends the application with exit code 0 once the update script has started.
  std::function<void()> exit_app;
  // The sender of "launcherUpdate:state"; may be empty.
  std::shared_ptr<const UpdateStateSink> listener;
  // The pauses of the update chain and the download's progress pacing.
  const Clock* clock = &system_clock();
  // Which release files fit this copy and how the update script runs.
  const platform::Platform* platform = &platform::host_platform();
  // The process the update script waits for before it touches the executable: this one.
  int process_id = 0;
};

class UpdaterState {
 public:
  explicit UpdaterState(UpdaterConfig config);
  UpdaterState(const UpdaterState&) = delete;
  UpdaterState& operator=(const UpdaterState&) = delete;

  const UpdaterConfig& config() const { return config_; }
  const Clock& clock() const { return *config_.clock; }
  Logger& logger() const { return *config_.logger; }

  LauncherUpdateState snapshot() const;
  // Applies `change` under the state lock, then hands a copy to the listener; returns
  // the state right after the change.
  LauncherUpdateState change(const std::function<void(LauncherUpdateState&)>& change);
  // The same, but only when `test` holds for the state: testing and changing are one
  // locked step. None (and no event) when the test fails.
  std::optional<LauncherUpdateState> change_if(const std::function<bool(const LauncherUpdateState&)>& test,
                                               const std::function<void(LauncherUpdateState&)>& change);

  // The token of the running download. `claim_download` puts a new one in, or answers
  // none when a download already holds the slot.
  std::optional<CancelToken> claim_download();
  void release_download();
  void cancel_download();

  // Marks an installation as starting; false when one already is.
  bool claim_installation();
  void release_installation();

 private:
  void publish(const LauncherUpdateState& state) const;

  UpdaterConfig config_;
  mutable std::mutex state_mutex_;
  LauncherUpdateState state_;
  std::mutex slot_mutex_;
  std::optional<CancelToken> download_token_;
  std::mutex install_mutex_;
  bool installing_ = false;
};

// The state as the page sees it right now.
inline LauncherUpdateState update_state_snapshot(const UpdaterState& updater) { return updater.snapshot(); }

// The web page of the launcher's releases, and the repository address that a release
// page must lie under to be opened.
inline constexpr std::string_view kReleasesPageUrl = "https://github.com/Drevik23/Vexa_Launcher/releases";
inline constexpr std::string_view kRepositoryHost = "github.com";
inline constexpr std::string_view kRepositoryPath = "/Drevik23/Vexa_Launcher";

// Where a release file of `version` is kept: "updates/{version folder}/{file name}" in
// the data folder. The file name is the last component of the asset's name and must be
// plain ASCII letters, digits, ".", "_" and "-"; nothing is created here.
Result<std::filesystem::path> update_target_path(const std::filesystem::path& data_dir, std::string_view version,
                                                 std::string_view asset_name);

// True when a regular file of exactly `size` bytes lies at the path and, when a digest
// is given, its SHA-256 matches it. Every failure counts as false.
bool existing_update_matches(const std::filesystem::path& path, std::uint64_t size,
                             const std::optional<std::string>& sha256);

}  // namespace vexa::launcher_updater
