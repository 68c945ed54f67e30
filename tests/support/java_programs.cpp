#include "support/java_programs.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <vector>

#include "hash/digest.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/stand_in.h"

namespace vexa::test {

namespace fs = std::filesystem;

namespace {

const fs::path kSources[] = {"vexa/standin/Game.java", "vexa/standin/Agent.java"};

fs::path source_dir() {
  const char* dir = std::getenv("VEXA_SOURCE_DIR");
  if (!dir) {
    std::cerr << "VEXA_SOURCE_DIR is not set\n";
    std::abort();
  }
  return fs::path(dir) / "tests" / "support" / "java";
}

fs::path cache_dir() {
  const char* build = std::getenv("VEXA_BINARY_DIR");
  fs::path dir = build ? fs::path(build) / "tests" / "support" / "java-cache" : fs::temp_directory_path() / "vexa-java-cache";
  fs::create_directories(dir);
  return dir;
}

void run_tool(const fs::path& program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.stdout_mode = platform::StreamMode::pipe;
  spec.stderr_mode = platform::StreamMode::pipe;
  auto done = platform::run_process(spec, std::chrono::seconds(120), CancelToken(), 1 << 16);
  if (!done || !done->status.success()) {
    std::cerr << program << " failed: " << (done ? done->err : done.error().text()) << "\n";
    std::abort();
  }
}

struct Built {
  fs::path game, agent;
};

// Compiled into a fresh folder and moved into place whole, so that a suite never sees
// another's half-written jar.
const Built& built() {
  static const Built jars = [] {
    if (!jdk()) {
      std::cerr << "no JDK on this machine\n";
      std::abort();
    }
    std::string key = "standin1\n";
    for (const auto& source : kSources) key += read_file(source_dir() / source) + "\n";
    const fs::path out = cache_dir() / hash::sha256_hex(key).substr(0, 32);
    Built b{out / "game.jar", out / "agent.jar"};
    if (fs::exists(b.game) && fs::exists(b.agent)) return b;

    std::string pattern = (cache_dir() / "work-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path work = pattern;
    std::vector<std::string> javac{"--release", "8", "-nowarn", "-d", (work / "classes").string()};
    for (const auto& source : kSources) javac.push_back((source_dir() / source).string());
    run_tool(jdk()->javac, javac);
    write_file(work / "agent.mf", "Premain-Class: vexa.standin.Agent\n");
    fs::create_directories(work / "out");
    run_tool(jdk()->jar, {"--create", "--file", (work / "out" / "game.jar").string(), "--main-class", kStandInGameClass,
                          "-C", (work / "classes").string(), "vexa/standin/Game.class"});
    run_tool(jdk()->jar, {"--create", "--file", (work / "out" / "agent.jar").string(), "--manifest",
                          (work / "agent.mf").string(), "-C", (work / "classes").string(), "vexa/standin/Agent.class"});
    std::error_code ec;
    fs::rename(work / "out", out, ec);  // another suite may have won the race: its jars serve
    fs::remove_all(work, ec);
    return b;
  }();
  return jars;
}

}  // namespace

const std::optional<Jdk>& jdk() {
  static const std::optional<Jdk> found = []() -> std::optional<Jdk> {
    auto java = find_on_path("java"), javac = find_on_path("javac"), jar = find_on_path("jar");
    if (!java || !javac || !jar) return std::nullopt;
    return Jdk{*java, *javac, *jar};
  }();
  return found;
}

const fs::path& stand_in_game_jar() { return built().game; }
const fs::path& stand_in_agent_jar() { return built().agent; }

std::optional<std::vector<std::string>> stand_in_arguments(const fs::path& game_dir) {
  if (!fs::exists(game_dir / "stand-in-args.bin")) return std::nullopt;
  const std::string all = read_file(game_dir / "stand-in-args.bin");
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t at = all.find('\0'); at != std::string::npos; at = all.find('\0', start)) {
    args.push_back(all.substr(start, at - start));
    start = at + 1;
  }
  return args;
}

std::string stand_in_agent_argument(const fs::path& game_dir) { return read_file(game_dir / "stand-in-agent.txt"); }

}  // namespace vexa::test
