#include "platform/folder_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

TEST(FolderList, GivesEveryEntryWithItsOwnType) {
  test::TempDir dir;
  test::write_file(dir / "a.jar", "x");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "sub", dir / "link");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::map<std::string, EntryType> seen;
  ASSERT_TRUE(list_folder(dir.path(), [&](std::string_view name, EntryType type) { seen.emplace(name, type); }));
  EXPECT_EQ(seen, (std::map<std::string, EntryType>{{"a.jar", EntryType::regular},
                                                    {"sub", EntryType::directory},
                                                    {"link", EntryType::symlink},
                                                    {"dangling", EntryType::symlink},
                                                    {"pipe", EntryType::other}}));
  EXPECT_FALSE(list_folder(dir / "none", [](std::string_view, EntryType) { FAIL(); }));
}

}  // namespace
}  // namespace vexa::platform
