// The argument files handed to Java: the ones a killed launcher left in the instances go
// at the next start, the ones a running launcher is handing over stay.
#include "game_launcher/argument_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::game {
namespace {

namespace fs = std::filesystem;

TEST(ArgumentFiles, LeftFilesGoFromEveryInstanceButNotTheOnesHandedOver) {
  test::TempDir install;
  const fs::path instances = install / "instances";
  const fs::path left = argument_file_of(instances / "north");
  const fs::path starting = argument_file_of(instances / "south");
  // Written by a launcher killed between writing the file and moving it into place.
  const fs::path half_written = test::temp_file_of(argument_file_of(instances / "east"), test::ended_process_id());
  const fs::path other = instances / "west" / ".vexalauncher" / "state.json";
  for (const auto& file : {left, starting, half_written, other}) test::write_file(file, "--accessToken\nsecret\n");
  // An instance folder that is a link leads outside the installation: nothing is touched there.
  test::TempDir outside;
  test::write_file(argument_file_of(outside.path()), "not ours");
  fs::create_directory_symlink(outside.path(), instances / "linked");
  test::write_file(instances / "loose-file", "x");

  ArgumentFiles files;
  ASSERT_TRUE(files.hand_over(starting, "--accessToken\nsecret\n"));
  files.remove_left(install.path());
  // As another launcher's start would sweep: the file still belongs to this one.
  ArgumentFiles().remove_left(install.path());

  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(half_written));
  EXPECT_TRUE(fs::exists(starting));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(argument_file_of(outside.path())));
  EXPECT_TRUE(fs::exists(instances / "loose-file"));

  // Once Java has read it, the file goes; a second removal of the path (by the exit or
  // the game's watcher, whichever is later) leaves a newer file there alone.
  files.remove(starting);
  EXPECT_FALSE(fs::exists(starting));
  EXPECT_TRUE(files.empty());
  test::write_file(starting, "the next game's");
  files.remove(starting);
  EXPECT_TRUE(fs::exists(starting));

  // An installation folder that is gone (moved by the player) is not made again by the sweep.
  ArgumentFiles().remove_left(install / "moved");
  EXPECT_FALSE(fs::exists(install / "moved"));
}

// The exit's wait: for a file Java reads (removed by the game's watcher), until then; for
// one it does not, until the file's own bound, when the file goes. The paths handed over
// are written down until the normal end.
TEST(ArgumentFiles, SettlingWaitsForEachFileUpToItsOwnBound) {
  test::TempDir dir;
  const fs::path records = dir / "argument-files";
  const fs::path read = argument_file_of(dir / "read"), unread = argument_file_of(dir / "unread");
  auto files = std::make_shared<ArgumentFiles>(records, std::chrono::minutes(10));
  EXPECT_TRUE(files->settle());
  ASSERT_TRUE(files->hand_over(read, "secret"));
  std::thread java([files, read] { files->remove(read); });
  EXPECT_TRUE(files->settle());
  java.join();
  EXPECT_FALSE(fs::exists(read));
  const auto names = test::names_in(records);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(test::read_file(records / names[0]).ends_with('\0' + read.string() + '\0'));  // after the start
  files->end();
  EXPECT_TRUE(test::names_in(records).empty());

  ArgumentFiles short_lived(records, std::chrono::milliseconds(50));
  ASSERT_TRUE(short_lived.hand_over(unread, "secret"));
  EXPECT_FALSE(short_lived.settle());
  EXPECT_FALSE(fs::exists(unread));
  EXPECT_TRUE(short_lived.empty());
}

}  // namespace
}  // namespace vexa::game
