// Temporary files that killed writers leave beside their targets are swept; those of
// running writers, and anything that only looks like one, stay.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "fsutil/fsutil.h"
#include "platform/file_io.h"
#include "support/files.h"
#include "support/moment_hooks.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The temporary files of `targets` as another process makes them, that process ended.
void leave_temp_files_of_an_ended_writer(const std::vector<fs::path>& targets) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const auto& t : targets)
      if (platform::write_file_synced(temp_path_for(t), "partial", FileAccess::shared)) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SweepStaleTempFiles, RemovesOnlyTheTemporaryFilesOfEndedWriters) {
  test::TempDir dir;
  const auto settings = dir / "settings.json";
  const auto profiles = dir / "profiles.json";
  test::write_file(settings, "{}");
  leave_temp_files_of_an_ended_writer({settings, settings, profiles});
  ASSERT_EQ(names(dir.path()).size(), 4u);

  const auto own = temp_path_for(settings);  // a write of this process in progress
  test::write_file(own, "partial");
  const long ended = test::ended_process_id();
  const std::vector<std::string> look_alike = {
      "settings.json.tmp", "settings.json.1.tmp", "settings.json." + std::to_string(ended) + ".x.tmp",
      "settings.json." + std::to_string(ended) + ".1.tmp.bak", "settings.json.unusable-2024-01-01T00-00-00.000Z"};
  for (const auto& name : look_alike) test::write_file(dir / name, "keep");
  fs::create_directory(test::temp_file_of(settings, ended, 2));
  fs::create_symlink(settings, test::temp_file_of(settings, ended, 3));

  sweep_stale_temp_files(settings);
  std::set<std::string> expected = {"settings.json", own.filename().string(),
                                    test::temp_file_of(settings, ended, 2).filename().string(),
                                    test::temp_file_of(settings, ended, 3).filename().string()};
  expected.insert(look_alike.begin(), look_alike.end());
  auto left = names(dir.path());
  // The profiles' temporary file is not the settings' to sweep.
  ASSERT_EQ(left.size(), expected.size() + 1);
  for (const auto& name : expected) EXPECT_TRUE(left.contains(name)) << name;

  sweep_stale_temp_files_in(dir.path());
  EXPECT_EQ(names(dir.path()), expected);
  sweep_stale_temp_files_in(dir / "missing");  // nothing to do, no failure
}

// Folders put together under a temporary name (a backup set): a killed writer's go
// whole, a link inside going as a link; a running writer's, a link under such a name and
// the links' target stay.
TEST(SweepStaleTempFolders, RemovesOnlyTheFoldersOfEndedWriters) {
  test::TempDir dir;
  const long ended = test::ended_process_id();
  const auto stale = test::temp_file_of(dir / "2025-01-01T00-00-00.000Z", ended);
  test::write_file(stale / "config/a.toml", "half a set");
  fs::create_directory_symlink(dir / "elsewhere", stale / "config/linked");
  const auto live = test::temp_file_of(dir / "2025-01-02T00-00-00.000Z", platform::process_id());
  test::write_file(live / "b.txt", "being copied");
  test::write_file(dir / "elsewhere/c.txt", "not a backup");
  const auto link = test::temp_file_of(dir / "2025-01-03T00-00-00.000Z", ended);
  fs::create_directory_symlink(dir / "elsewhere", link);
  const auto file = test::temp_file_of(dir / "d.txt", ended);
  test::write_file(file, "a file is not a folder");

  sweep_stale_temp_folders_in(dir.path());
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{live.filename().string(), "elsewhere", link.filename().string(),
                                                      file.filename().string()}));
  EXPECT_EQ(test::read_file(dir / "elsewhere/c.txt"), "not a backup");
  EXPECT_TRUE(is_temp_name(stale.filename().string()));
  EXPECT_FALSE(is_temp_name("2025-01-01T00-00-00.000Z"));
}

// The sweep removes a set in the very folder it listed. That folder, or one above it,
// given over to a link to a folder of the player's once the listing has begun must not
// take the removal there: the player's folder named as the ended writer's set stays.
TEST(SweepStaleTempFolders, AFolderSwappedForALinkAfterItsListingLeadsTheRemovalNowhere) {
  const long ended = test::ended_process_id();
  const std::string listed = "instance/.vexalauncher/backups";
  for (const std::string& swapped : {listed, std::string("instance")}) {
    SCOPED_TRACE(swapped);
    test::TempDir dir;
    const fs::path set = test::temp_file_of(dir / listed / "2025-01-01T00-00-00.000Z", ended);
    test::write_file(set / "config/a.toml", "half a set");
    const fs::path theirs = dir / "player" / set.lexically_relative(dir / swapped);
    test::write_file(theirs / "saves/world/level.dat", "the player's");

    bool done = false;
    test::after_next_listing_opens([&] {
      fs::rename(dir / swapped, dir / "moved");
      fs::create_directory_symlink(dir / "player", dir / swapped);
      done = true;
    });
    sweep_stale_temp_folders_in(dir / listed);
    ASSERT_TRUE(done) << "the sweep listed nothing";
    EXPECT_EQ(test::read_file(theirs / "saves/world/level.dat"), "the player's");
    EXPECT_FALSE(fs::exists(dir / "moved" / set.lexically_relative(dir / swapped))) << "the listed set stays";
  }
}

}  // namespace
}  // namespace vexa::fsutil
