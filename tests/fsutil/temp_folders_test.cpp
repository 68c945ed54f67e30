// What a kill between a swap of names and the old file's removal leaves behind is gone
// after the next start, wherever the folder was; a process that lists no folders never
// swaps names.
#include "fsutil/temp_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fsutil/fsutil.h"
#include "platform/file_io.h"
#include "support/files.h"
#include "support/kill_switch.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

using json = nlohmann::ordered_json;

bool is_temp_path(std::string_view path) { return is_temp_name(fs::path(path).filename().string()); }

// Replaces `target` in a child process that lists its folders in `lists` (none: lists
// nothing) and is killed at the first removal of a temporary file: the child's status.
int replace_killed_at_removal(const fs::path& target, const std::string& text, const fs::path& lists) {
  return test::run_in_child([&] {
    if (!lists.empty()) list_temp_folders_in(lists);
    test::kill_at_unlink(is_temp_path);
    if (!write_file_atomic(target, text)) ::_exit(3);
  });
}

TEST(ListedTempFolders, AFileReplacedByAKilledProcessLeavesNothingAfterTheNextStart) {
  test::TempDir dir;
  const fs::path lists = dir / "temp-folders";
  const fs::path target = dir / "instance" / ".vexalauncher" / "pack.json";
  test::write_file(target, "old");

  const int status = replace_killed_at_removal(target, "new", lists);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed between the swap and the removal";
  // The kill landed between the two steps: the new file is in place, the old one beside it.
  EXPECT_EQ(test::read_file(target), "new");
  const auto left = test::names_in(target.parent_path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(test::read_file(target.parent_path() / (left[0] == "pack.json" ? left[1] : left[0])), "old");

  sweep_listed_temp_folders(lists);  // the next start
  EXPECT_EQ(test::names_in(target.parent_path()), std::vector<std::string>{"pack.json"});
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_TRUE(test::names_in(lists).empty()) << "the ended process's list stays";
}

// Without a list nothing would find the old file again: the file replaces the other by
// one rename, which removes nothing by name.
TEST(ListedTempFolders, AProcessThatListsNothingNeverSwapsNames) {
  test::TempDir dir;
  const fs::path target = dir / "cache" / "covers" / "cover.txt";
  test::write_file(target, "old");

  const int status = replace_killed_at_removal(target, "new", {});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the replacement removed a temporary file";
  EXPECT_EQ(test::names_in(target.parent_path()), std::vector<std::string>{"cover.txt"});
  EXPECT_EQ(test::read_file(target), "new");
}

// The lists of running processes, and the temporary files of running processes in the
// folders of ended ones, stay; a listed folder that is gone is passed over.
TEST(ListedTempFolders, OnlyTheListsAndTemporaryFilesOfEndedProcessesGo) {
  test::TempDir dir;
  const fs::path lists = dir / "temp-folders";
  const fs::path a = dir / "a", b = dir / "b", gone = dir / "gone";
  const long ended = test::ended_process_id();
  test::write_file(a / "x.json", "x");
  test::write_file(test::temp_file_of(a / "x.json", ended), "left by a kill");
  test::write_file(test::temp_file_of(a / "x.json", platform::process_id()), "being written");
  test::write_file(test::temp_file_of(b / "y.json", ended), "left by a kill");

  // An ended process listed a, the gone folder and b; this one lists b.
  const int status = test::run_in_child([&] {
    list_temp_folders_in(lists);
    if (!list_temp_folder(a) || !list_temp_folder(gone) || !list_temp_folder(a) || !list_temp_folder(b)) ::_exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(test::names_in(lists).size(), 1u);
  list_temp_folders_in(lists);
  ASSERT_TRUE(list_temp_folder(b));
  ASSERT_EQ(test::names_in(lists).size(), 2u);

  sweep_listed_temp_folders(lists);
  EXPECT_EQ(test::names_in(a),
            (std::vector<std::string>{"x.json", test::temp_file_of(a / "x.json", platform::process_id()).filename()}));
  EXPECT_TRUE(test::names_in(b).empty());
  EXPECT_EQ(test::names_in(lists).size(), 1u) << "this running process's list was taken";
  list_temp_folders_in({});
}

}  // namespace
}  // namespace vexa::fsutil
