/*
 * Tests replace_file, which moves a source over a target by rename, pausing through the given
 * clock between failed attempts, then falls back by creating missing target folders or by copying
 * across file systems. FakeClock records each pause instead of waiting, and its on_sleep hook
 * changes the disk during a pause. Each test checks what the folder holds afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fsutil/fsutil.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

using namespace std::chrono_literals;

// Unlike the other slurp, a read error is not flagged; read errors and absence both print as
// "<missing>".
std::string slurp(const fs::path& p) {
  auto text = read_file_if_present(p, kMaxStoreFileBytes);
  return text && *text ? **text : std::string("<missing>");
}

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// A rename of a file over a folder that holds something is refused on this host; the
// folder stands in for a target another program keeps busy.
void make_busy_target(const fs::path& target) { fs::create_directories(target / "held"); }

TEST(ReplaceFile, MovesOverAnExistingTargetAtOnce) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "src", "new"));
  ASSERT_TRUE(write_file_atomic(tmp / "dst", "old"));
  test::FakeClock clock;
  ASSERT_TRUE(replace_file(tmp / "src", tmp / "dst", clock));
  EXPECT_EQ(slurp(tmp / "dst"), "new");
  EXPECT_FALSE(fs::exists(tmp / "src"));
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(ReplaceFile, RetriesWithGrowingPausesUntilTheTargetIsFree) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "src", "new"));
  make_busy_target(tmp / "dst");
  test::FakeClock clock;
  clock.on_sleep = [&](std::size_t i) {
    // Pauses are counted from 0, so index 3 is the fourth, and the attempt after it succeeds.
    if (i == 3) fs::remove_all(tmp / "dst");  // released during the fourth pause
  };
  ASSERT_TRUE(replace_file(tmp / "src", tmp / "dst", clock));
  // Each pause is 80 ms longer than the last.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{80ms, 160ms, 240ms, 320ms}));
  EXPECT_EQ(slurp(tmp / "dst"), "new");
  EXPECT_FALSE(fs::exists(tmp / "src"));
}

TEST(ReplaceFile, WhenEverythingFailsReportsTheRenameErrorAndKeepsBothSides) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "src", "new"));
  make_busy_target(tmp / "dst");
  test::FakeClock clock;
  auto st = replace_file(tmp / "src", tmp / "dst", clock);
  ASSERT_FALSE(st);
  // Five pauses, up to 400 ms, mark the retry limit; the reported message is the rename's
  // is_a_directory error, and both sides stay as they were.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{80ms, 160ms, 240ms, 320ms, 400ms}));
  EXPECT_EQ(st.error().code, ErrorCode::filesystem);
  EXPECT_EQ(st.error().title, "Ошибка файловой системы");
  EXPECT_EQ(st.error().message, std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(slurp(tmp / "src"), "new");
  EXPECT_TRUE(fs::is_directory(tmp / "dst/held"));
  EXPECT_EQ(entries_in(tmp.path()), 2u);  // no copy left behind
}

TEST(ReplaceFile, AFailedFallbackNeverDeletesTheOldTarget) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "dst", "old"));
  test::FakeClock clock;
  auto st = replace_file(tmp / "missing-source", tmp / "dst", clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(slurp(tmp / "dst"), "old");
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReplaceFile, CreatesAMissingTargetFolderInTheFallback) {
  test::TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "src", "new"));
  test::FakeClock clock;
  ASSERT_TRUE(replace_file(tmp / "src", tmp / "a/b/dst", clock));
  EXPECT_EQ(slurp(tmp / "a/b/dst"), "new");
  // The rename into a missing folder fails through all five pauses before the fallback creates a/b
  // and completes the move.
  EXPECT_EQ(clock.sleeps().size(), 5u);
}

TEST(ReplaceFile, FromAnotherFileSystemEndsWithACopy) {
  test::TempDir tmp;
  const fs::path other_fs = "/dev/shm";
  struct stat a {
  }, b{};
  // The test needs /dev/shm on a different device from the temporary folder; otherwise it is
  // skipped.
  if (::stat(other_fs.c_str(), &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system here";
  const fs::path source = other_fs / ("vexa-replace-" + std::to_string(::getpid()));
  {
    std::error_code ec = platform::write_file_synced(source, "from afar", FileAccess::owner_only);
    ASSERT_FALSE(ec) << ec.message();
  }
  ASSERT_TRUE(write_file_atomic(tmp / "dst", "old"));
  test::FakeClock clock;
  auto st = replace_file(source, tmp / "dst", clock);
  std::error_code ignored;
  // Whether the source remains is noted before cleanup, so the removal below cannot hide a source
  // the move left behind.
  const bool source_left = fs::exists(source, ignored);
  fs::remove(source, ignored);
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(slurp(tmp / "dst"), "from afar");
  EXPECT_FALSE(source_left);
  // The target ends with mode 0600, the mode the source was written with.
  EXPECT_EQ(fs::status(tmp / "dst").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

}  // namespace
}  // namespace vexa::fsutil
