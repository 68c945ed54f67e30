#pragma once
// The self-updater's state as the page sees it, sent whole with every change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service_state/event_sink.h"
#include "service_state/install_mode.h"

namespace vexa {

enum class UpdatePhase : std::uint8_t {
  idle,
  checking,
  up_to_date,
  available,
  downloading,
  downloaded,
  installing,
  error
};

// "idle", "checking", "up-to-date", "available", "downloading", "downloaded", "installing", "error".
std::string_view update_phase_text(UpdatePhase phase);

struct LauncherReleaseAssetInfo {
  std::string name{};
  std::string url{};
  std::uint64_t size = 0;
  std::optional<std::string> sha256{};  // 64 lower-case hex digits

  bool operator==(const LauncherReleaseAssetInfo&) const = default;
};

struct LauncherUpdateState {
  UpdatePhase phase = UpdatePhase::idle;
  std::string current_version{};
  std::optional<std::string> latest_version{};
  std::optional<std::string> release_name{};
  std::optional<std::string> release_notes{};
  std::optional<std::string> release_url{};
  std::optional<std::string> published_at{};
  std::optional<LauncherReleaseAssetInfo> asset{};
  std::optional<std::string> downloaded_path{};
  std::uint64_t progress_bytes_done = 0;
  std::uint64_t progress_bytes_total = 0;
  std::uint64_t progress_speed = 0;
  std::optional<std::string> error{};
  bool can_auto_install = false;
  InstallMode install_mode = InstallMode::manual;
  std::optional<std::string> checked_at{};

  bool operator==(const LauncherUpdateState&) const = default;
};

// All sixteen members in order; absent values as null.
nlohmann::ordered_json serialize_update_state(const LauncherUpdateState& state);

// The updater's listener slot, filled at start-up with the sender of the event.
using UpdateStateSink = EventSink<LauncherUpdateState>;

}  // namespace vexa
