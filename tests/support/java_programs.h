#pragma once
// Java programs made with the machine's JDK at test time: the stand-in game (main class
// vexa.standin.Game) and the stand-in authlib-injector agent, compiled from
// tests/support/java and kept in the build folder by the hash of their sources, so later
// runs and suites running side by side reuse them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexa::test {

struct Jdk {
  std::filesystem::path java, javac, jar;
};
// None when the machine has no JDK (tests that need one are then skipped).
const std::optional<Jdk>& jdk();

inline constexpr const char* kStandInGameClass = "vexa.standin.Game";

// The jars' paths (shared: copy before changing); built at the first call.
const std::filesystem::path& stand_in_game_jar();
const std::filesystem::path& stand_in_agent_jar();

// The arguments the stand-in game recorded in `game_dir`, or none when it left none.
std::optional<std::vector<std::string>> stand_in_arguments(const std::filesystem::path& game_dir);
// The argument its agent received ("<none>" without an agent).
std::string stand_in_agent_argument(const std::filesystem::path& game_dir);

}  // namespace vexa::test
