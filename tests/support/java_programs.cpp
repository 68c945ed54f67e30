#include "support/java_programs.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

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
  // Without VEXA_BINARY_DIR the cache falls back to the system temporary folder, which is still
  // shared between runs.
  fs::path dir = build ? fs::path(build) / "tests" / "jar-cache" : fs::temp_directory_path() / "vexa-jar-cache";
  fs::create_directories(dir);
  return dir;
}

const Jdk& required_jdk() {
  if (!jdk()) {
    std::cerr << "no JDK on this machine\n";
    std::abort();
  }
  return *jdk();
}

// Both stand-ins come from one compilation of their sources.
fs::path stand_in_jar(const std::string& name, const std::vector<std::string>& jar_args) {
  // The tag, the jar's name and the full text of both sources make the key, so editing a source
  // gives a new jar, and the game and agent jars never share a cache file.
  std::string key = "standin3\n" + name + "\n";
  for (const auto& source : kSources) key += read_file(source_dir() / source) + "\n";
  return cached_jar(key, [&](const fs::path& work, const fs::path& out) {
    std::vector<std::string> javac{"--release", "8", "-nowarn", "-d", (work / "classes").string()};
    for (const auto& source : kSources) javac.push_back((source_dir() / source).string());
    run_jdk_tool(required_jdk().javac, javac);
    write_file(work / "agent.mf", "Premain-Class: vexa.standin.Agent\n");
    std::vector<std::string> args{"--create", "--file", out.string()};
    for (std::string a : jar_args) {
      // 6 is the length of "{work}": "{work}/classes" becomes "<work folder>/classes", a folder
      // known only inside the build.
      if (a.starts_with("{work}")) a.replace(0, 6, work.string());
      args.push_back(std::move(a));
    }
    run_jdk_tool(required_jdk().jar, args);
  });
}

}  // namespace

const std::optional<Jdk>& jdk() {
  // The lookup runs once per process; when any of java, javac and jar is missing, the result stays
  // none for good.
  static const std::optional<Jdk> found = []() -> std::optional<Jdk> {
    auto java = find_on_path("java"), javac = find_on_path("javac"), jar = find_on_path("jar");
    if (!java || !javac || !jar) return std::nullopt;
    return Jdk{*java, *javac, *jar};
  }();
  return found;
}

void run_jdk_tool(const fs::path& program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.stdout_mode = platform::StreamMode::pipe;
  spec.stderr_mode = platform::StreamMode::pipe;
  auto done = platform::run_process(spec, std::chrono::seconds(120), CancelToken(), 1 << 16);
  if (!done || !done->status.success()) {
    // The captured output of both streams goes to standard error before the abort, or the error's
    // text when the tool did not run.
    std::cerr << program << " failed: " << (done ? done->out + done->err : done.error().text()) << "\n";
    std::abort();
  }
}

fs::path cached_jar(const std::string& key,
                    const std::function<void(const fs::path& work, const fs::path& out)>& build) {
  // The first 32 hex digits of the key's SHA-256 name the jar; a jar already there is returned
  // without a build.
  const fs::path out = cache_dir() / (hash::sha256_hex(key).substr(0, 32) + ".jar");
  if (fs::exists(out)) return out;
  std::string pattern = (cache_dir() / "work-XXXXXX").string();
  // The work folder lies inside the cache folder, so the rename below stays on one file system and
  // moves the jar whole; mkdtemp gives each concurrent builder a folder of its own.
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path work = pattern;
  build(work, work / "out.jar");
  // When builders race, the later rename replaces the earlier jar in one step.
  fs::rename(work / "out.jar", out);
  fs::remove_all(work);
  return out;
}

const fs::path& stand_in_game_jar() {
  static const fs::path jar =
      stand_in_jar("game", {"--main-class", kStandInGameClass, "-C", "{work}/classes", "vexa/standin/Game.class"});
  return jar;
}

const fs::path& stand_in_agent_jar() {
  static const fs::path jar =
      stand_in_jar("agent", {"--manifest", "{work}/agent.mf", "-C", "{work}/classes", "vexa/standin/Agent.class"});
  return jar;
}

namespace {

std::optional<std::vector<std::string>> nul_separated(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  const std::string all = read_file(file);
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends with a NUL: "a\0b\0" gives {"a", "b"}. Bytes after the last NUL are
  // dropped, so a file with no NUL gives an empty list.
  for (std::size_t at = all.find('\0'); at != std::string::npos; at = all.find('\0', start)) {
    args.push_back(all.substr(start, at - start));
    start = at + 1;
  }
  return args;
}

}  // namespace

std::optional<std::vector<std::string>> stand_in_arguments(const fs::path& game_dir) {
  return nul_separated(game_dir / "stand-in-args.bin");
}

std::optional<std::vector<std::string>> stand_in_jvm_arguments(const fs::path& game_dir) {
  return nul_separated(game_dir / "stand-in-jvm.bin");
}

std::string stand_in_class_path(const fs::path& game_dir) { return read_file(game_dir / "stand-in-classpath.txt"); }

std::string stand_in_agent_argument(const fs::path& game_dir) { return read_file(game_dir / "stand-in-agent.txt"); }

std::optional<std::string> stand_in_agent_fetch(const fs::path& game_dir) {
  const fs::path file = game_dir / "stand-in-agent-fetch.txt";
  if (!fs::exists(file)) return std::nullopt;
  return read_file(file);
}

fs::path java_trust_store(const fs::path& ca_pem) {
  const std::string pem = read_file(ca_pem);
  // The store is keyed by the PEM's content, so a new certificate authority gets a new store while
  // runs that use the same one reuse it.
  const fs::path store = cache_dir() / ("trust-" + hash::sha256_hex(pem).substr(0, 32) + ".p12");
  if (fs::exists(store)) return store;
  const fs::path keytool = required_jdk().java.parent_path() / "keytool";
  std::string pattern = (cache_dir() / "work-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path work = pattern;
  run_jdk_tool(keytool, {"-importcert", "-noprompt", "-alias", "vexa-test-ca", "-file", ca_pem.string(), "-keystore",
                         (work / "trust.p12").string(), "-storetype", "PKCS12", "-storepass", kTrustStorePassword});
  fs::rename(work / "trust.p12", store);
  fs::remove_all(work);
  return store;
}

}  // namespace vexa::test
