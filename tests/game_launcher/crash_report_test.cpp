// The newest crash report of a game folder, read from real files with chosen times.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "game_launcher/crash_report.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vexa::game::find_latest_crash_report;

// Each test gets a fresh temporary folder as its game folder, and `report` puts files into its
// "crash-reports" subfolder, which the search is pointed at through `dir.path()`.
class CrashReports : public ::testing::Test {
 protected:
  fs::path reports() const { return dir / "crash-reports"; }
  // A report whose modification time is `seconds` since 1970.
  fs::path report(const std::string& name, const std::string& text, std::int64_t seconds) {
    const fs::path path = reports() / name;
    vexa::test::write_file(path, text);
    // The time is set after the write, because writing the file would otherwise stamp it with the
    // current time.
    set_time(path, seconds);
    return path;
  }
  static void set_time(const fs::path& path, std::int64_t seconds) {
    // `last_write_time` takes a `file_clock` time, so the whole seconds since 1970 are turned from
    // a system-clock time first.
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    fs::last_write_time(path, when);
  }

  vexa::test::TempDir dir;
};

TEST_F(CrashReports, NewestPlainTextFileWinsAboveTheBound) {
  // No "crash-reports" folder exists yet, so the search finds nothing.
  EXPECT_FALSE(find_latest_crash_report(dir.path(), std::nullopt));

  report("crash-old.txt", "old", 1'700'000'000);
  report("crash-new.txt", "new \xff report", 1'700'000'100);
  // These entries carry the newest time but are not ".txt" regular files, so none of them may win
  // over "crash-new.txt": an upper-case extension, a folder, a ".log" file and a link.
  report("crash-upper.TXT", "upper", 1'800'000'000);
  fs::create_directories(reports() / "folder.txt");
  set_time(reports() / "folder.txt", 1'800'000'000);
  report("notes.log", "log", 1'800'000'000);
  fs::create_symlink(reports() / "crash-old.txt", reports() / "link.txt");

  auto newest = find_latest_crash_report(dir.path(), std::nullopt);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->file_name, "crash-new.txt");
  EXPECT_EQ(newest->modified_at, "2023-11-14T22:15:00Z");
  // The invalid byte 0xFF comes back as the UTF-8 replacement character.
  EXPECT_EQ(newest->content, "new \xEF\xBF\xBD report");
  EXPECT_EQ(vexa::game::to_json(*newest).dump(),
            R"({"fileName":"crash-new.txt","modifiedAt":"2023-11-14T22:15:00Z","content":"new � report"})");

  // The bound is inclusive: a report stamped exactly at the bound still counts, and one second
  // later it is excluded.
  EXPECT_EQ(find_latest_crash_report(dir.path(), 1'700'000'100)->file_name, "crash-new.txt");
  EXPECT_FALSE(find_latest_crash_report(dir.path(), 1'700'000'101));
}

TEST_F(CrashReports, EqualSecondsKeepTheFirstListed) {
  report("a.txt", "a", 1'700'000'000);
  report("b.txt", "b", 1'700'000'000);
  report("c.txt", "c", 1'700'000'000);
  // The winner of a tie is read from the file system's own listing order rather than assumed to be
  // "a.txt".
  const std::string first = fs::directory_iterator(reports())->path().filename().string();
  EXPECT_EQ(find_latest_crash_report(dir.path(), std::nullopt)->file_name, first);
}

TEST_F(CrashReports, LongReportIsCutByCharacters) {
  // 40,000 bytes of two-byte letters: the cut counts characters, not bytes.
  std::string text;
  while (text.size() < 40'000) text += "Ж";
  report("big.txt", text, 1'700'000'000);
  std::string first;
  for (int i = 0; i < 12'000; ++i) first += "Ж";
  EXPECT_EQ(find_latest_crash_report(dir.path(), std::nullopt)->content,
            first + "\n\n... (отчёт сокращён, полный файл: big.txt)");

  // Exactly 32 KiB stays whole.
  report("big.txt", std::string(32 * 1024, 'x'), 1'700'000'000);
  // These 32,768 one-byte characters number more than 12,000 but stay whole, so only a file larger
  // than 32 KiB in bytes is cut.
  EXPECT_EQ(find_latest_crash_report(dir.path(), std::nullopt)->content.size(), 32u * 1024);
}

TEST_F(CrashReports, ReportLargerThanTheReadIsShownFromItsStart) {
  // Past the first mebibyte nothing is read, but the report is still shown, cut.
  std::string text = "---- Minecraft Crash Report ----\n";
  // The text grows to 1,052,672 bytes, and everything after the header is 'y'.
  text.resize((1u << 20) + 4096, 'y');
  report("huge.txt", text, 1'700'000'000);
  auto huge = find_latest_crash_report(dir.path(), std::nullopt);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->file_name, "huge.txt");
  EXPECT_EQ(huge->content, text.substr(0, 12'000) + "\n\n... (отчёт сокращён, полный файл: huge.txt)");
}

}  // namespace
