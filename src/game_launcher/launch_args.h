#pragma once
// The argument list of the game's Java process: heap sizes, the class path, the launch
// variables filled into the version file's argument lists, the authlib-injector agent,
// the player's extra JVM arguments, the window size and the switches that join the
// pack's server. A pure function of its inputs and a platform descriptor, so the Windows
// command line is tested here as well as this machine's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_service/pack_info.h"
#include "mc_version/version.h"
#include "platform/platform.h"

namespace vexa::game {

struct LaunchAccount {
  std::string username;
  std::string uuid;
  std::string access_token;
};

struct GameWindow {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool fullscreen = false;
};

struct LaunchInputs {
  const mc_version::ResolvedVersion& version;
  // Absolute folders and files in the platform's own form (its separator).
  std::string shared_dir{};
  std::string natives_dir{};
  std::string game_dir{};
  std::string injector_jar{};
  std::string yggdrasil_url{};  // the agent's argument
  std::string hosts_file{};     // the JVM's own name file; empty: the system resolves names
  LaunchAccount account{};
  std::uint32_t heap_budget_mb = 0;
  std::optional<std::string> extra_jvm_args{};  // the player's text, untrimmed
  GameWindow window{};
  bool join_server = false;
  std::optional<catalog::ServerRef> server{};
  std::string launcher_version{};
  std::uint64_t total_memory_mb = 16384;  // the machine's memory (at least 2048)
};

struct HeapSizes {
  std::uint32_t initial_mb = 0;
  std::uint32_t maximum_mb = 0;
  bool operator==(const HeapSizes&) const = default;
};

// Maximum: 512 below a budget of 512, else the budget capped at total − 1024. Initial:
// half of it, at least 512, at most the maximum and at most 1024.
HeapSizes heap_sizes(std::uint32_t budget_mb, std::uint64_t total_mb);

// Name and value of each launch variable.
using LaunchVars = std::vector<std::pair<std::string, std::string>>;

// Every "${name}" of a known variable replaced by its value in one pass (a value that
// itself holds a placeholder is not expanded again); unknown names stay as they are.
std::string substitute_launch_vars(std::string_view text, const LaunchVars& vars);

// The whole argument list after the Java executable, in order.
std::vector<std::string> build_launch_args(const LaunchInputs& in, const platform::Platform& platform);

}  // namespace vexa::game
