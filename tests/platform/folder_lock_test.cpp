#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;

// Shares keep out the lone holder until the last one goes; the lone holder removes only
// a regular file in the folder, and takes no folder through a link at its path.
TEST(FolderLock, SharesKeepOutTheLoneHolderWhoRemovesOnlyRegularFiles) {
  test::TempDir dir;
  const fs::path folder = dir / ".vexalauncher";
  test::write_file(folder / "launch-args.txt", "secret");
  test::write_file(dir / "elsewhere.txt", "not in the folder");
  fs::create_symlink(dir / "elsewhere.txt", folder / "link.txt");
  fs::create_directory(folder / "sub");
  fs::create_directory_symlink(folder, dir / "linked");

  auto first = FolderLock::shared(folder);
  auto second = FolderLock::shared(dir / "linked");  // a holder may reach it through a link
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(FolderLock::try_exclusive(folder));
  first.reset();
  EXPECT_FALSE(FolderLock::try_exclusive(folder));
  second.reset();
  EXPECT_FALSE(FolderLock::try_exclusive(dir / "linked"));
  EXPECT_FALSE(FolderLock::try_exclusive(dir / "missing"));

  const auto alone = FolderLock::try_exclusive(folder);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->remove_regular_file("launch-args.txt"));
  EXPECT_FALSE(alone->remove_regular_file("launch-args.txt"));
  EXPECT_FALSE(alone->remove_regular_file("link.txt"));
  EXPECT_FALSE(alone->remove_regular_file("sub"));
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"link.txt", "sub"}));
  EXPECT_EQ(test::read_file(dir / "elsewhere.txt"), "not in the folder");
}

}  // namespace
}  // namespace vexa::platform
