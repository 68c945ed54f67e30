#include "platform/file_stat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Through the handle only what lies right in the held folder is reached: no link is
// followed, and a folder moved away and replaced by a link at its path is still the one
// held.
TEST(FolderHandle, ReachesOnlyWhatLiesRightInTheHeldFolder) {
  test::TempDir dir;
  const fs::path folder = dir / "instance";
  test::write_file(folder / "file.txt", "mine");
  test::write_file(dir / "elsewhere" / "file.txt", "not in the folder");
  fs::create_directory(folder / "sub");
  fs::create_symlink(dir / "elsewhere" / "file.txt", folder / "link.txt");
  fs::create_directory_symlink(dir / "elsewhere", folder / "linked");

  auto held = FolderHandle::open(folder);
  ASSERT_TRUE(held);
  EXPECT_FALSE(FolderHandle::open(dir / "missing"));
  EXPECT_TRUE(held->folder("sub"));
  for (const char* name : {"linked", "file.txt", "missing", "..", ".", "sub/.."})
    EXPECT_FALSE(held->folder(name)) << name;
  for (const char* name : {"link.txt", "sub", "missing", "linked/file.txt"})
    EXPECT_FALSE(held->remove_regular_file(name)) << name;
  EXPECT_EQ(test::names_in(folder), (Names{"file.txt", "link.txt", "linked", "sub"}));
  EXPECT_EQ(test::read_file(dir / "elsewhere" / "file.txt"), "not in the folder");

  fs::rename(folder, dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", folder);
  EXPECT_EQ(test::names_in(held->path()), (Names{"file.txt", "link.txt", "linked", "sub"}));
  EXPECT_TRUE(held->remove_regular_file("file.txt"));
  EXPECT_FALSE(held->remove_regular_file("file.txt"));
  EXPECT_EQ(test::names_in(dir / "moved"), (Names{"link.txt", "linked", "sub"}));
  EXPECT_EQ(test::read_file(dir / "elsewhere" / "file.txt"), "not in the folder");
}

}  // namespace
}  // namespace vexa::platform
