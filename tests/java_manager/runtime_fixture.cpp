/*
 * Builds a small Java runtime once per process with jlink from the JDK on PATH, packs it as a
 * tar.gz, and caches both under the build folder or the temp folder. It checks that the image
 * starts by probing its bin/java. make_fixture does its work in a folder named after the process
 * id, writes a "ready" marker last and renames the folder into place. java_runtime_fixture keeps
 * the result in a function-local static. Any failure aborts the whole run.
 */
#include "java_manager/runtime_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "java_manager/java_info.h"
#include "platform/process.h"
#include "support/stand_in.h"

namespace vexa::test {

namespace fs = std::filesystem;

namespace {

// A missing tool or a failed run aborts the process after printing the tool's stderr or the run
// error; each run is capped at five minutes and 1 MiB (1 << 20) of output.
void run_or_abort(std::string_view tool, std::vector<std::string> args) {
  auto program = find_on_path(tool);
  if (!program) {
    std::fprintf(stderr, "%.*s is not on PATH\n", static_cast<int>(tool.size()), tool.data());
    std::abort();
  }
  platform::ProcessSpec spec;
  spec.program = *program;
  spec.args = std::move(args);
  auto run = platform::run_process(std::move(spec), std::chrono::minutes(5), CancelToken(), 1 << 20);
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(tool.size()), tool.data(),
                 run ? run->err.c_str() : run.error().text().c_str());
    std::abort();
  }
}

fs::path cache_folder() {
  // VEXA_BINARY_DIR selects the cache base; without it the system temp folder is used.
  const char* build = std::getenv("VEXA_BINARY_DIR");
  const fs::path base = build ? fs::path(build) : fs::temp_directory_path();
  return base / "test-fixtures" / "jlink-java-base";
}

JavaRuntimeFixture make_fixture() {
  const fs::path cache = cache_folder();
  const fs::path top = "jdk-17-jre";
  // The marker is written after both jlink and tar succeed, so its presence means the image and
  // the archive are complete.
  if (!fs::exists(cache / "ready")) {
    // Built beside the cache and moved in whole, so that a run stopped half-way leaves
    // nothing that looks ready.
    const fs::path work = cache.string() + ".tmp-" + std::to_string(::getpid());
    // Clears leftovers from an earlier run that had the same process id.
    fs::remove_all(work);
    fs::create_directories(work / "image");
    run_or_abort("jlink", {"--add-modules", "java.base", "--strip-debug", "--no-header-files", "--no-man-pages",
                           "--compress=2", "--output", (work / "image" / top).string()});
    // With -C pointing at the image folder, the archive holds only the jdk-17-jre top folder.
    run_or_abort("tar", {"-czf", (work / "runtime.tar.gz").string(), "-C", (work / "image").string(), top.string()});
    std::FILE* ready = std::fopen((work / "ready").c_str(), "w");
    if (ready) std::fclose(ready);
    std::error_code ec;
    fs::rename(work, cache, ec);
    // If the rename fails, the cache is taken as already made elsewhere; this work folder is
    // dropped and the existing cache is used.
    if (ec) fs::remove_all(work);  // another run made it first
  }
  // The version starts empty and is filled from the probe below.
  JavaRuntimeFixture fixture{cache / "image" / top, cache / "runtime.tar.gz", ""};
  auto info = java::probe_java(fixture.image / "bin" / "java");
  if (!info) {
    std::fprintf(stderr, "the jlink runtime does not start: %s\n", info.error().text().c_str());
    std::abort();
  }
  fixture.version = info->version;
  return fixture;
}

}  // namespace

const JavaRuntimeFixture& java_runtime_fixture() {
  // Built on the first call only; C++ makes this initialisation happen once even across threads.
  static const JavaRuntimeFixture fixture = make_fixture();
  return fixture;
}

}  // namespace vexa::test
