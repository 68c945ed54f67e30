/*
 * Tests FileReadWatch, which reports whether another program read or removed a watched file after
 * the watch started. For each case the file is recreated if an earlier case removed it, a fresh
 * watch is started, the action runs, and wait_read waits 10 s where a read is expected and 200 ms
 * where none is. A positive result must hold on a later zero-length wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/file_watch.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program to its end with its output thrown away.
void run(const fs::path& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  // Allows up to 10 s with a cancel token that is never cancelled, then asserts the process
  // started and exited successfully.
  auto outcome = run_process(spec, 10s, CancelToken(), 0);
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_TRUE(outcome->status.success());
}

TEST(FileReadWatch, SeesAnotherProgramReadTheFileAndNothingElse) {
  test::TempDir tmp;
  const fs::path file = tmp / "args.txt";
  test::write_file(file, "\"-Xmx1G\"\n");

  struct Case {
    const char* what;
    std::function<void()> act;
    bool read;
  };
  const std::vector<Case> cases = {
      {"nothing happens", [] {}, false},
      {"looked at, not opened", [&] { run("/usr/bin/stat", {file.string()}); }, false},
      {"written", [&] { std::ofstream(file, std::ios::app) << "\"-Xms1G\"\n"; }, false},
      {"another program reads it", [&] { run("/bin/cat", {file.string()}); }, true},
      {"removed", [&] { fs::remove(file); }, true},
  };
  for (const auto& c : cases) {
    if (!fs::exists(file)) test::write_file(file, "\"-Xmx1G\"\n");
    auto watch = FileReadWatch::start(file);
    ASSERT_TRUE(watch) << c.what;
    c.act();
    EXPECT_EQ(watch->wait_read(c.read ? 10s : 200ms), c.read) << c.what;
    // Once seen, it stays seen.
    if (c.read) {
      EXPECT_TRUE(watch->wait_read(0ms)) << c.what;
    }
  }
}

TEST(FileReadWatch, AMissingFileCannotBeWatched) {
  test::TempDir tmp;
  // Starting a watch on a file that does not exist fails.
  EXPECT_FALSE(FileReadWatch::start(tmp / "missing.txt"));
}

}  // namespace
}  // namespace vexa::platform
