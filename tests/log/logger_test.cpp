/*
 * Checks the logger that every part of the launcher writes through: a fixed-size in-memory buffer
 * of recent entries, an optional listener called per entry, and a log file that rotates past a
 * size limit. Each test builds its own `Logger`, points it at a temporary file or folder when the
 * file matters, logs, and then reads the buffer, the listener's record or the file lines back. The
 * last tests cover the timestamp format used in both file lines and entries, and how the home
 * folder and user name are read from the environment.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "log/logger.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
// The rotation limit: a file of exactly this size is still appended to, and only one larger than
// it is rotated.
constexpr std::uintmax_t kFiveMiB = 5 * 1024 * 1024;

// No home folder and no user name, so no path or name rules apply; only the secret rules can
// change a message.
Logger quiet_logger() { return Logger(RedactionSources{std::nullopt, std::nullopt}); }

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Writes `size` bytes as full 1024-byte lines (1023 'p' plus a newline) and a last partial run of
// 'p' with no newline. For example, 10 gives one unfinished line of ten 'p', and 5 MiB + 1 gives
// 5120 full lines plus one 'p'.
void fill_file(const fs::path& file, std::uintmax_t size) {
  std::ofstream out(file, std::ios::binary);
  const std::string line(1023, 'p');
  for (std::uintmax_t written = 0; written < size;) {
    const auto n = std::min<std::uintmax_t>(size - written, 1024);
    if (n == 1024) {
      out << line << '\n';
    } else {
      out << std::string(n, 'p');
    }
    written += n;
  }
}

using test::EnvVar;

// 3001 entries into a buffer of 3000 push out only the first, "entry 0".
TEST(Logger, BufferKeepsTheLast3000OldestFirst) {
  Logger log = quiet_logger();
  for (int i = 0; i < 3001; ++i) log.log_info("launcher", "entry " + std::to_string(i));
  auto entries = log.recent_log_entries();
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(entries.front().message, "entry 1");
  EXPECT_EQ(entries.back().message, "entry 3000");
}

TEST(Logger, FileLineAndEntryForms) {
  test::TempDir tmp;
  Logger log(RedactionSources{"/home/max", std::nullopt});
  log.set_log_dir(tmp.path());
  log.log_warn("http", "retry /home/max/x token=abc");
  auto lines = lines_of(tmp / "logs/launcher.log");
  ASSERT_EQ(lines.size(), 1u);
  // The file line carries a UTC timestamp with milliseconds, the level in capitals, the scope, and
  // the message after masking, where the home folder becomes "~".
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[WARN\] \[http\] retry ~/x token=<скрыто>)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
  auto entry = log.recent_log_entries().at(0);
  EXPECT_EQ(entry.level, "warn");
  // The entry's timestamp is the same text that opens the file line.
  EXPECT_EQ(lines[0].substr(0, entry.ts.size()), entry.ts);
  EXPECT_EQ(serialize_log_entry(entry).dump(),
            R"({"ts":")" + entry.ts + R"(","level":"warn","scope":"http","message":"retry ~/x token=<скрыто>"})");
}

// The buffer and the listener get debug entries either way; the file gets them only while
// VEXA_DEBUG is set, even to an empty value.
TEST(Logger, DebugReachesTheFileOnlyWithVexaDebug) {
  test::TempDir tmp;
  Logger log = quiet_logger();
  std::vector<LogEntry> heard;
  log.set_listener([&](const LogEntry& e) { heard.push_back(e); });
  log.set_log_file(tmp / "launcher.log");
  {
    EnvVar unset("VEXA_DEBUG", nullptr);
    log.write_log("debug", "java", "hidden");
  }
  {
    EnvVar empty("VEXA_DEBUG", "");
    log.write_log("debug", "java", "shown");
  }
  EXPECT_EQ(log.recent_log_entries().size(), 2u);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].message, "hidden");
  auto lines = lines_of(tmp / "launcher.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" [DEBUG] [java] shown")) << lines[0];
}

// A plain file where the log folder should be: the entry still reaches the listener and the
// buffer.
TEST(Logger, UnwritableFolderLosesOnlyTheFileLines) {
  test::TempDir tmp;
  std::ofstream(tmp / "not-a-folder") << "x";
  Logger log = quiet_logger();
  int heard = 0;
  log.set_listener([&](const LogEntry&) { ++heard; });
  log.set_log_dir(tmp / "not-a-folder");
  log.log_error("minecraft", "still here");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(log.recent_log_entries().size(), 1u);
}

// The listener logs once from inside its own call; the echo lands in the buffer right after the
// entry that caused it.
TEST(Logger, AListenerThatLogsDoesNotDeadlock) {
  Logger log = quiet_logger();
  int depth = 0;
  log.set_listener([&](const LogEntry& e) {
    if (depth++ == 0) log.log_info("auth", "echo " + e.message);
  });
  log.log_info("auth", "first");
  auto entries = log.recent_log_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].message, "echo first");
}

TEST(Logger, RotatesOnlyPastFiveMiB) {
  test::TempDir tmp;
  const auto file = tmp / "launcher.log";
  const auto old = tmp / "launcher.log.1";
  Logger log = quiet_logger();
  log.set_log_file(file);

  // Exactly at the limit: the line is appended and no rotation happens.
  fill_file(file, kFiveMiB);
  log.log_info("launcher", "appended");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_GT(fs::file_size(file), kFiveMiB);

  // The 10-byte ".1" file stands for an earlier rotation; being 5 MiB + 1 afterwards shows it was
  // replaced by the full log file before the new line went into a fresh one.
  fill_file(old, 10);  // an older rotation, to be replaced
  fill_file(file, kFiveMiB + 1);
  log.log_info("launcher", "starts the new file");
  EXPECT_EQ(fs::file_size(old), kFiveMiB + 1);
  auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[INFO] [launcher] starts the new file"));
}

TEST(Logger, ConcurrentWritersLoseNoLineAcrossARotation) {
  test::TempDir tmp;
  const auto file = tmp / "launcher.log";
  Logger log = quiet_logger();
  log.set_log_file(file);
  // This leaves 64 KiB of room, while the 3200 lines below each run to well over 100 bytes, so a
  // rotation has to happen while the threads are writing.
  fill_file(file, kFiveMiB - 64 * 1024);  // the writers below push it past the limit

  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i)
        log.log_info("launcher",
                     "writer " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(100, 'x'));
    });
  }
  for (auto& th : threads) th.join();

  ASSERT_TRUE(fs::exists(tmp / "launcher.log.1"));
  EXPECT_GT(fs::file_size(tmp / "launcher.log.1"), kFiveMiB);
  const std::regex shape(R"(.*Z \[INFO\] \[launcher\] writer (\d+) line (\d+) x{100})");
  std::set<std::pair<int, int>> seen;
  std::vector<int> last(kThreads, -1);  // each writer's lines keep their order
  int filler = 0;
  for (const auto& f : {tmp / "launcher.log.1", file}) {
    for (const auto& line : lines_of(f)) {
      std::smatch m;
      if (line.starts_with("ppp")) {
        ++filler;
        continue;
      }
      ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 200);
      const int writer = std::stoi(m[1]), index = std::stoi(m[2]);
      EXPECT_TRUE(seen.emplace(writer, index).second) << line;
      EXPECT_GT(index, last.at(writer)) << line;
      last[writer] = index;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  // Filler is a whole number of full lines, (5 MiB − 64 KiB) / 1024 = 5056, and each must survive
  // the rotation unbroken.
  EXPECT_EQ(filler, static_cast<int>((kFiveMiB - 64 * 1024) / 1024));
}

TEST(FormatTimestamp, Rfc3339WithOrWithoutMilliseconds) {
  using namespace std::chrono;
  const auto epoch = system_clock::time_point{};
  EXPECT_EQ(format_timestamp(epoch, true), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_timestamp(epoch, false), "1970-01-01T00:00:00Z");
  // The extra 999 µs do not round 789 ms up, so the milliseconds are cut off, not rounded.
  const auto t = sys_days{2026y / March / 1} + 12h + 34min + 56s + 789ms + 999us;
  EXPECT_EQ(format_timestamp(t, true), "2026-03-01T12:34:56.789Z");
  EXPECT_EQ(format_timestamp(t, false), "2026-03-01T12:34:56Z");
  EXPECT_EQ(format_timestamp(sys_days{2024y / December / 31} + 23h + 59min + 59s, true), "2024-12-31T23:59:59.000Z");
}

TEST(RedactionSources, EnvironmentOrder) {
  {
    EnvVar a("USERPROFILE", nullptr), b("HOME", "/home/zed"), c("USERNAME", nullptr), d("USER", "zed");
    auto s = RedactionSources::from_environment();
    EXPECT_EQ(s.home, "/home/zed");
    EXPECT_EQ(s.user, "zed");
  }
  {
    // USERPROFILE wins over HOME and USERNAME over USER when both are set.
    EnvVar a("USERPROFILE", "C:\\Users\\Zed"), b("HOME", "/home/zed"), c("USERNAME", "Zed"), d("USER", "\xff");
    auto s = RedactionSources::from_environment();
    EXPECT_EQ(s.home, "C:\\Users\\Zed");
    EXPECT_EQ(s.user, "Zed");
  }
  {
    EnvVar c("USERNAME", "\xff"), d("USER", "zed");  // not text: the next variable counts
    EXPECT_EQ(RedactionSources::from_environment().user, "zed");
  }
}

}  // namespace
}  // namespace vexa
