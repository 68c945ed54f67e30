/*
 * Checks how the system zone is named and settled. system_zone_name(localtime, zoneinfo) runs
 * against a scratch tree where etc/localtime is, case by case, a symlink or a plain copy. It gives
 * a name only when the link resolves to a file inside the given zoneinfo folder, under a name TZ
 * can carry. settle_time_zone runs in death-test children because it writes TZ into the process
 * environment. It must set TZ to that same name, leave local times unchanged and keep started
 * programs seeing TZ as it was, and it leaves a TZ that is already set alone.
 */
#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SystemZoneName, NamesTheZoneOnlyWhereTheLinkLeadsToThatZonesOwnFile) {
  test::TempDir tmp;
  const fs::path zoneinfo = tmp / "share/zoneinfo";
  for (const char* zone : {"Europe/Moscow", "Etc/GMT+3", "posix/Europe/Moscow"})
    test::write_file(zoneinfo / zone, std::string("TZif ") + zone);
  // The same zone path under a second zoneinfo folder, so matching on the trailing path alone
  // would wrongly name it.
  test::write_file(tmp / "other/zoneinfo/Europe/Moscow", "TZif another copy");
  test::write_file(tmp / "odd/zoneinfo/Europe/Mos cow", "TZif");
  fs::create_directories(zoneinfo / "Europe/Mos cow");
  // Holds Moscow's contents outside any zoneinfo folder; it serves both as the copy installed as
  // localtime and as a link target.
  test::write_file(tmp / "copied", "TZif Europe/Moscow");

  struct Case {
    const char* name;
    std::optional<fs::path> link;  // none: "localtime" is the copied file itself
    std::optional<std::string> zone;
  } cases[] = {
      {"absolute link", zoneinfo / "Europe/Moscow", "Europe/Moscow"},
      {"relative link", fs::path("../share/zoneinfo/Etc/GMT+3"), "Etc/GMT+3"},
      {"posix folder", zoneinfo / "posix/Europe/Moscow", "posix/Europe/Moscow"},
      {"a copy, not a link", std::nullopt, std::nullopt},
      {"another zoneinfo folder", tmp / "other/zoneinfo/Europe/Moscow", std::nullopt},
      {"no zoneinfo folder", tmp / "copied", std::nullopt},
      {"dangling link", zoneinfo / "Europe/Nowhere", std::nullopt},
      {"a name TZ cannot carry", tmp / "odd/zoneinfo/Europe/Mos cow", std::nullopt},
      {"the folder itself", zoneinfo / "Europe/", std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path localtime = tmp / "etc/localtime";
    // Clears the previous case's entry first, since create_symlink and copy_file fail on an
    // existing file; removing a missing path just returns false.
    fs::remove(localtime);
    fs::create_directories(localtime.parent_path());
    // A relative target resolves from etc/, so ../share/zoneinfo/Etc/GMT+3 lands on the zone file
    // under tmp/share.
    if (c.link) fs::create_symlink(*c.link, localtime);
    else fs::copy_file(tmp / "copied", localtime);
    EXPECT_EQ(system_zone_name(localtime, zoneinfo), c.zone) << c.name;
  }
}

// The offset and abbreviation local time has at a few instants of the year.
std::string local_times() {
  std::string out;
  for (std::time_t t : {std::time_t{0}, std::time_t{1'700'000'000}, std::time_t{1'720'000'000}}) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    out += std::to_string(tm.tm_gmtoff) + tm.tm_zone + " ";
  }
  return out;
}

// ${TZ-unset} prints unset only when TZ is absent from the child's environment; a failed run
// returns its error text, so the comparison fails.
std::string child_sees_tz() {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "echo \"${TZ-unset}\""};
  spec.stdout_mode = StreamMode::pipe;
  auto outcome = run_process(spec, 10s, CancelToken(), 1000);
  return outcome ? outcome->out : "failed: " + outcome.error().text();
}

// Each case in a process of its own: settling changes the process's environment for good.
TEST(SettleTimeZone, NamesTheSameZoneAndStartedProgramsStillGetTheEnvironmentAsItWas) {
  // The threadsafe style re-runs the test binary for each child, so one case's TZ never reaches
  // the next.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("TZ");
        ::unsetenv("TZDIR");
        const auto zone = system_zone_name();
        const std::string before = local_times();
        settle_time_zone();
        const char* tz = std::getenv("TZ");
        const bool named = zone ? tz && *zone == tz && time_zone_settled() : !tz && !time_zone_settled();
        std::exit(named && local_times() == before && child_sees_tz() == "unset\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::setenv("TZ", "Asia/Tokyo", 1);
        settle_time_zone();
        std::exit(std::string(std::getenv("TZ")) == "Asia/Tokyo" && !time_zone_settled() &&
                          child_sees_tz() == "Asia/Tokyo\n"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexa::platform
