#pragma once
// Java programs made with the machine's JDK at test time, kept in the build folder by
// the hash of what they are made from, so later runs and suites running side by side
// reuse them: any jar a test builds (cached_jar), and the stand-in game (main class
// vexa.standin.Game) and stand-in authlib-injector agent compiled from
// tests/support/java.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexa::test {

struct Jdk {
  std::filesystem::path java, javac, jar;
};
// None when the machine has no JDK (tests that need one are then skipped).
const std::optional<Jdk>& jdk();

// Runs a JDK tool to its end; a failure ends the test process with the tool's output.
void run_jdk_tool(const std::filesystem::path& program, std::vector<std::string> args);

// The cached jar for `key`: made once by `build`, which gets a fresh work folder and the
// path to write the jar to; the jar is moved into place whole. Shared: copy it before
// changing it.
std::filesystem::path cached_jar(
    const std::string& key,
    const std::function<void(const std::filesystem::path& work, const std::filesystem::path& out)>& build);

inline constexpr const char* kStandInGameClass = "vexa.standin.Game";

// The stand-ins' jars; built at the first call.
const std::filesystem::path& stand_in_game_jar();
const std::filesystem::path& stand_in_agent_jar();

// What the stand-in game recorded in `game_dir`: the arguments of its main(), the JVM's
// own arguments (without the class path and the main class), its class path; none
// when it left none.
std::optional<std::vector<std::string>> stand_in_arguments(const std::filesystem::path& game_dir);
std::optional<std::vector<std::string>> stand_in_jvm_arguments(const std::filesystem::path& game_dir);
std::string stand_in_class_path(const std::filesystem::path& game_dir);
// The argument its agent received ("<none>" without an agent).
std::string stand_in_agent_argument(const std::filesystem::path& game_dir);
// What its agent's request to that address came to (with -Dstandin.agentFetch=true):
// "ok", or what went wrong; none when it made none.
std::optional<std::string> stand_in_agent_fetch(const std::filesystem::path& game_dir);

// A PKCS#12 trust store holding the certificate authority of `ca_pem`, for a JVM that
// is to trust the fake network (-Djavax.net.ssl.trustStore=… with kTrustStorePassword).
std::filesystem::path java_trust_store(const std::filesystem::path& ca_pem);
inline constexpr const char* kTrustStorePassword = "vexa-test";

}  // namespace vexa::test
