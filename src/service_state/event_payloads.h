#pragma once
// The payloads of the events that services report through their sinks: a pack
// operation's progress, a pack's new state and a game's start and exit. Each has one
// JSON form with its members in a fixed order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/user_error.h"
#include "service_state/event_sink.h"
#include "service_state/pack_live_state.h"

namespace vexa {

enum class ProgressStage : std::uint8_t { check, verify, download, extract, apply, java, minecraft, loader, launch };

// "check", "verify", "download", "extract", "apply", "java", "minecraft", "loader", "launch".
std::string_view progress_stage_text(ProgressStage stage);

// "pack:progress": always all ten members.
struct ProgressEvent {
  std::string pack_key{};
  std::string operation{};  // "check", "install" or "play"
  ProgressStage stage = ProgressStage::check;
  std::string label{};
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t speed = 0;  // bytes per second
  bool cancellable = false;

  bool operator==(const ProgressEvent&) const = default;
};

// "pack:state": always all six members, written as inside a pack view.
struct PackStateEvent {
  std::string pack_key{};
  catalog::PackStatus status = catalog::PackStatus::not_installed;
  std::optional<std::string> installed_version{};
  std::optional<UserError> last_error{};
  std::vector<catalog::ConflictView> conflicts{};
  std::vector<std::string> warnings{};

  bool operator==(const PackStateEvent&) const = default;
};

// "game:event": the members after `state` are left out when they have no value.
struct GameEvent {
  std::string pack_key{};
  std::string state{};  // "started" or "exited"
  std::optional<std::int32_t> exit_code{};
  std::optional<std::string> crash_report{};
  std::optional<std::string> crash_report_path{};
  // Java gave up before the game ran (a refused option, no main class): why, instead of
  // a crash.
  std::optional<UserError> start_error{};

  bool operator==(const GameEvent&) const = default;
};

nlohmann::ordered_json to_json(const ProgressEvent& event);
nlohmann::ordered_json to_json(const PackStateEvent& event);
nlohmann::ordered_json to_json(const GameEvent& event);

using ProgressSink = EventSink<ProgressEvent>;
using PackStateSink = EventSink<PackStateEvent>;
using GameSink = EventSink<GameEvent>;

// Hands one progress report to the sink; dropped when the sink is empty. Never fails.
inline void emit_progress(const ProgressSink& sink, ProgressEvent event) { sink.emit(std::move(event)); }

}  // namespace vexa
