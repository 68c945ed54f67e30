#include "minecraft_installer/jdk_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "hash/digest.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/stand_in.h"

namespace vexa::installer::fixture {

namespace fs = std::filesystem;

namespace {

fs::path cache_dir() {
  const char* build = std::getenv("VEXA_BINARY_DIR");
  fs::path dir = build ? fs::path(build) / "tests" / "minecraft_installer" / "jar-cache"
                       : fs::temp_directory_path() / "vexa-jar-cache";
  fs::create_directories(dir);
  return dir;
}

void run_tool(const fs::path& program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto done = platform::run_process(spec, std::chrono::seconds(120), CancelToken(), 1 << 16);
  if (!done || !done->status.success()) {
    ADD_FAILURE() << program << " failed: " << (done ? done->err : done.error().text());
    std::abort();
  }
}

// Builds into a fresh folder beside the cache entry and moves the result into place, so
// that suites running side by side never see half a jar.
fs::path cached(const std::string& key, const std::function<void(const fs::path& work, const fs::path& out)>& build) {
  const fs::path out = cache_dir() / (hash::sha256_hex(key).substr(0, 32) + ".jar");
  if (fs::exists(out)) return out;
  std::string pattern = (cache_dir() / "work-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path work = pattern;
  build(work, work / "out.jar");
  fs::rename(work / "out.jar", out);
  fs::remove_all(work);
  return out;
}

}  // namespace

const std::optional<Jdk>& jdk() {
  static const std::optional<Jdk> found = []() -> std::optional<Jdk> {
    auto java = test::find_on_path("java"), javac = test::find_on_path("javac"), jar = test::find_on_path("jar");
    if (!java || !javac || !jar) return std::nullopt;
    return Jdk{*java, *javac, *jar};
  }();
  return found;
}

fs::path make_jar(const std::map<std::string, std::string>& entries, const std::optional<std::string>& main_class) {
  std::string key = "jar1\n" + main_class.value_or("") + "\n";
  for (const auto& [name, body] : entries) key += name + "\n" + hash::sha256_hex(body) + "\n";
  return cached(key, [&](const fs::path& work, const fs::path& out) {
    const fs::path stage = work / "stage";
    fs::create_directories(stage);
    for (const auto& [name, body] : entries) test::write_file(stage / name, body);
    std::vector<std::string> args{"--create", "--file", out.string()};
    if (main_class) args.insert(args.end(), {"--main-class", *main_class});
    args.insert(args.end(), {"-C", stage.string(), "."});
    run_tool(jdk()->jar, args);
  });
}

const std::string& processor_jar() {
  static const std::string bytes = [] {
    const fs::path source = fs::path(VEXA_INSTALLER_TESTS_DIR) / "fixtures" / "Processor.java";
    const std::string text = test::read_file(source);
    const fs::path jar = cached("processor1\n" + text, [&](const fs::path& work, const fs::path& out) {
      fs::create_directories(work / "classes");
      run_tool(jdk()->javac, {"-d", (work / "classes").string(), source.string()});
      run_tool(jdk()->jar, {"--create", "--file", out.string(), "--main-class", "Processor", "-C",
                            (work / "classes").string(), "."});
    });
    return test::read_file(jar);
  }();
  return bytes;
}

}  // namespace vexa::installer::fixture
