// The argument files handed to Java: the ones a killed launcher left in the instances go
// at the next start, the ones this process is handing over stay.
#include "game_launcher/argument_files.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  files.hand_over(starting);
  files.remove_left(install.path());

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

  // Nothing to sweep is no failure.
  ArgumentFiles().remove_left(install / "missing");
}

TEST(ArgumentFiles, SettlingRemovesWhatWasNotReadByThen) {
  test::TempDir dir;
  const fs::path file = argument_file_of(dir.path());
  test::write_file(file, "secret");
  ArgumentFiles files;
  EXPECT_TRUE(files.settle(std::chrono::steady_clock::now()));
  files.hand_over(file);
  EXPECT_FALSE(files.settle(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace vexa::game
