// What earlier versions left of the argument files they handed Java goes at a start:
// the files in today's instances, the temporary files of their writes, and the records
// of where they were, which are not followed.
#include "game_launcher/old_argument_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::game {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

fs::path file_in(const fs::path& instance) { return instance / ".vexalauncher" / "launch-args.txt"; }

TEST(OldArgumentFiles, GoFromTodaysInstancesThroughNoLink) {
  test::TempDir dir;
  const fs::path data = dir / "VexaLauncher";
  const fs::path instances = dir / "games" / "instances";
  const std::string token = "\"--accessToken\"\n\"secret\"\n";
  // Another installation folder, named by an earlier version's record, and a folder
  // outside that links lead to.
  const fs::path moved = dir / "old-games" / "instances" / "pack";
  const fs::path outside = dir / "outside";
  for (const auto& file : {file_in(instances / "north"), file_in(instances / "south"), file_in(moved), file_in(outside),
                           outside / "launch-args.txt"})
    test::write_file(file, token);
  // A kill between the write of a file and its move into place left its temporary file.
  const fs::path half_written = test::temp_file_of(file_in(instances / "east"), test::ended_process_id());
  const fs::path being_written = test::temp_file_of(file_in(instances / "east"), ::getpid());
  const fs::path other = instances / "west" / ".vexalauncher" / "state.json";
  for (const auto& file : {half_written, being_written, other}) test::write_file(file, token);
  fs::create_directory_symlink(outside, instances / "linked");
  fs::create_directories(instances / "service-linked");
  fs::create_directory_symlink(outside / ".vexalauncher", instances / "service-linked" / ".vexalauncher");
  fs::create_directories(instances / "file-linked" / ".vexalauncher");
  fs::create_symlink(outside / "launch-args.txt", file_in(instances / "file-linked"));
  test::write_file(instances / "loose-file", "x");
  test::write_file(data / "argument-files" / (std::to_string(test::ended_process_id()) + ".1.list"),
                   file_in(moved).string() + '\0');
  fs::create_directory_symlink(outside, data / "argument-files" / "link");

  remove_old_argument_files(data, dir / "games");

  EXPECT_FALSE(fs::exists(file_in(instances / "north")));
  EXPECT_FALSE(fs::exists(file_in(instances / "south")));
  EXPECT_FALSE(fs::exists(half_written));
  EXPECT_TRUE(fs::exists(being_written));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_symlink(file_in(instances / "file-linked")));
  EXPECT_TRUE(fs::exists(instances / "loose-file"));
  EXPECT_FALSE(fs::exists(data / "argument-files"));
  EXPECT_TRUE(fs::exists(data));
  // Nothing a link or a record leads to.
  EXPECT_EQ(test::read_file(file_in(outside)), token);
  EXPECT_EQ(test::read_file(outside / "launch-args.txt"), token);
  EXPECT_EQ(test::read_file(file_in(moved)), token);
}

}  // namespace
}  // namespace vexa::game
