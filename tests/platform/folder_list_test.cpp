/*
 * Checks list_folder, which reports every entry of a folder with the type of the entry itself, and
 * FolderHandle, which holds an opened folder and reaches below it only by relative names. The
 * first test lists by path. The second opens a root handle with links refused, walks down to a
 * subfolder and lists through that handle twice. It then moves the subfolder away and puts a link
 * at its old path, so removing through the handle shows it still acts on the folder it holds.
 * Listings are gathered into a std::map, so the order in which entries come does not matter.
 */
#include "platform/folder_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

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
  // A named pipe stands for the entries that are neither file, folder nor link.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::map<std::string, EntryType> seen;
  ASSERT_TRUE(list_folder(dir.path(), [&](std::string_view name, EntryType type) { seen.emplace(name, type); }));
  EXPECT_EQ(seen, (std::map<std::string, EntryType>{{"a.jar", EntryType::regular},
                                                    {"sub", EntryType::directory},
                                                    {"link", EntryType::symlink},
                                                    {"dangling", EntryType::symlink},
                                                    {"pipe", EntryType::other}}));
  // A missing folder gives false, and the callback must never be called.
  EXPECT_FALSE(list_folder(dir / "none", [](std::string_view, EntryType) { FAIL(); }));
}

// The folder a handle holds is the one worked in, whatever its path names later; below
// it no link is followed and only regular files are removed.
TEST(FolderHandle, WalksDownWithoutLinksAndRemovesOnlyRegularFilesInTheFolderItHolds) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  test::write_file(dir / "a" / "b" / "x", "b's");
  test::write_file(dir / "outside" / "x", "outside's");
  fs::create_directory(dir / "a" / "b" / "sub");
  fs::create_symlink(dir / "outside" / "x", dir / "a" / "b" / "link");
  fs::create_directory_symlink(dir / "outside", dir / "a" / "out");

  const auto root = FolderHandle::open(dir.path(), Links::refuse);
  ASSERT_TRUE(root);
  // Refused here are a link on the way, a `..` step, an absolute name, a missing name and a
  // regular file; `.` steps alone are taken, as the next lines show.
  for (const char* refused : {"a/out", "a/out/.", "a/../a", "/a", "a/b/missing", "a/b/x"})
    EXPECT_FALSE(root->open_below(refused)) << refused;
  // Opened by path, a link at the end of the path is refused unless Links::follow is given.
  EXPECT_FALSE(FolderHandle::open(dir / "a" / "out", Links::refuse));
  EXPECT_TRUE(FolderHandle::open(dir / "a" / "out", Links::follow));
  EXPECT_TRUE(root->open_below("."));
  const auto b = root->open_below("a/./b");
  ASSERT_TRUE(b);

  // Listed twice through one handle: each listing from the top.
  for (int twice = 0; twice < 2; ++twice) {
    std::map<std::string, EntryType> seen;
    ASSERT_TRUE(list_folder(*b, [&](std::string_view name, EntryType type) { seen.emplace(name, type); }));
    EXPECT_EQ(seen, (std::map<std::string, EntryType>{
                        {"x", EntryType::regular}, {"sub", EntryType::directory}, {"link", EntryType::symlink}}));
  }
  // Names that are a link or a folder, are missing, climb out or are empty all fail and remove
  // nothing.
  for (const char* kept : {"link", "sub", "missing", "..", "sub/..", ""}) EXPECT_FALSE(b->remove_regular_file(kept));

  // Its path now leads elsewhere: the file goes from the folder held.
  fs::rename(dir / "a" / "b", dir / "moved");
  fs::create_directory_symlink(dir / "outside", dir / "a" / "b");
  // path() reaches the held folder, now under moved, and not the link at its old name.
  EXPECT_EQ(test::names_in(b->path()), (std::vector<std::string>{"link", "sub", "x"}));
  EXPECT_TRUE(b->remove_regular_file("x"));
  EXPECT_FALSE(fs::exists(dir / "moved" / "x"));
  EXPECT_EQ(test::read_file(dir / "outside" / "x"), "outside's");
  EXPECT_TRUE(fs::exists(dir / "moved" / "sub"));
  EXPECT_TRUE(fs::is_symlink(dir / "moved" / "link"));
}

}  // namespace
}  // namespace vexa::platform
