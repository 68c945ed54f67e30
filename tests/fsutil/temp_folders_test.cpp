// What a kill between a swap of names and the old file's removal leaves behind is gone
// after the next start, wherever the launcher's folder was; nothing else is, however a
// list reads. A process that lists no folders never swaps names.
#include "fsutil/temp_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "fsutil/process_records.h"
#include "platform/file_io.h"
#include "support/files.h"
#include "support/kill_switch.h"
#include "support/moment_hooks.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

bool is_temp_path(std::string_view path) { return is_temp_name(fs::path(path).filename().string()); }

// Replaces `target` in a child process that lists its folders inside `root` in `lists`
// (none: lists nothing) and is killed at the first removal of a temporary file: the
// child's status.
int replace_killed_at_removal(const fs::path& target, const std::string& text, const fs::path& lists,
                              const fs::path& root) {
  return test::run_in_child([&] {
    if (!lists.empty()) list_temp_folders_in(lists, {root});
    test::kill_at_unlink(is_temp_path);
    if (!write_file_atomic(target, text)) ::_exit(3);
  });
}

TEST(ListedTempFolders, AFileReplacedByAKilledProcessLeavesNothingAfterTheNextStart) {
  test::TempDir dir;
  const fs::path lists = dir / "temp-folders";
  const fs::path target = dir / "instance" / ".vexalauncher" / "pack.json";
  test::write_file(target, "old");

  const int status = replace_killed_at_removal(target, "new", lists, dir.path());
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed between the swap and the removal";
  // The kill landed between the two steps: the new file is in place, the old one beside it.
  EXPECT_EQ(test::read_file(target), "new");
  const auto left = test::names_in(target.parent_path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(test::read_file(target.parent_path() / (left[0] == "pack.json" ? left[1] : left[0])), "old");

  sweep_listed_temp_folders(lists, {dir.path()});  // the next start
  EXPECT_EQ(test::names_in(target.parent_path()), std::vector<std::string>{"pack.json"});
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_TRUE(test::names_in(lists).empty()) << "the ended process's list stays";
}

// Without a list nothing would find the old file again: the file replaces the other by
// one rename, which removes nothing by name. So it does in a folder outside the
// launcher's own, which no list may name.
TEST(ListedTempFolders, NoSwapOfNamesWhereNothingIsListed) {
  test::TempDir dir;
  const fs::path target = dir / "cache" / "covers" / "cover.txt";
  const fs::path lists = dir / "data" / "temp-folders";
  for (const fs::path& listing : {fs::path(), lists}) {
    test::write_file(target, "old");
    const int status = replace_killed_at_removal(target, "new", listing, dir / "data");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the replacement removed a temporary file";
    EXPECT_EQ(test::names_in(target.parent_path()), std::vector<std::string>{"cover.txt"});
    EXPECT_EQ(test::read_file(target), "new");
  }
  EXPECT_FALSE(fs::exists(lists)) << "a folder outside the launcher's own was listed";
}

// One start's sweep, case by case: the lists in the data folder (as processes write
// them: "{pid}.{nanos}.list", NUL-ended entries, "start {ticks}" first where the lister
// recorded when it began, absolute paths after it), the files in the folders, and what
// is left afterwards. The roots are "data" and "games".
TEST(ListedTempFolders, AStartSweepsOnlyWhatEndedListersMadeInTheLaunchersOwnFolders) {
  const long ended = test::ended_process_id();
  long other = test::ended_process_id();
  while (other == ended) other = test::ended_process_id();
  const long running = platform::process_id();
  const std::uint64_t began = wall_clock_nanos();  // when the lists began
  const auto own_start = platform::process_start(running);
  ASSERT_TRUE(own_start);
  struct List {
    long pid;
    std::vector<std::string> folders;         // below the test's folder
    std::string tail = "";                    // bytes after the last whole entry
    std::optional<std::uint64_t> start = {};  // the lister's start as its list records it
    std::uint64_t since = 0;                  // when it began listing, if not `began`
  };
  struct Case {
    const char* name;
    std::vector<List> lists;
    std::vector<std::string> gone;   // files the sweep takes
    std::vector<std::string> stays;  // files it leaves
    std::size_t lists_left = 0;
    std::function<void(const fs::path&)> make = nullptr;
  };
  auto temp = [&](const std::string& target, long pid, std::uint64_t nanos) {
    return test::temp_file_of(target, pid, nanos).string();
  };
  const std::string pack = "games/instances/p/.vexalauncher/pack.json";
  const std::string dir_of_pack = "games/instances/p/.vexalauncher";
  const std::vector<Case> cases = {
      {"only the files the ended lister made since its list began",
       {{ended, {dir_of_pack}}},
       {temp(pack, ended, began), temp(pack, ended, began + 9)},
       {pack, temp(pack, ended, began - 1), temp("games/instances/p/.vexalauncher/draft.odt", other, began + 5),
        "games/instances/p/.vexalauncher/notes.4190000.1.tmp", temp("games/instances/p/x.json", ended, began + 5)}},
      {"a running process's list of an earlier version's form (no start)",
       {{running, {"data/cache"}}},
       {},
       {temp("data/cache/covers.json", running, began + 1)},
       1},
      {"a list of a process that still runs",
       {{running, {"data/cache"}, "", own_start->ticks}},
       {},
       {temp("data/cache/covers.json", running, began + 1)},
       1},
      {"a list whose lister ended and whose identifier a later process took: only what the lister made",
       {{running, {"data/cache"}, "", own_start->ticks + 1, 1000}},
       {temp("data/cache/covers.json", running, 1000), temp("data/cache/servers.json", running, 2000)},
       {temp("data/cache/covers.json", running, 999), temp("data/cache/servers.json", running, began + 1)}},
      {"folders outside the roots: beside them, through \"..\", through a link",
       {{ended, {"player", "data/../player", "data/link"}}},
       {},
       {temp("player/report.json", ended, began + 1)},
       0,
       [](const fs::path& dir) {
         fs::create_directories(dir / "data");
         fs::create_directory_symlink(dir / "player", dir / "data" / "link");
       }},
      {"an entry cut short at the end of a list",
       {{ended, {"data/a"}, "/b"}},
       {temp("data/a/x.json", ended, began + 1)},
       {temp("data/b/y.json", ended, began + 1)}},
      {"one folder on the lists of two ended processes",
       {{ended, {"data/a"}}, {other, {"data/a", "data/a"}, "", 12345}},
       {temp("data/a/x.json", ended, began + 1), temp("data/a/x.json", other, began + 2)},
       {}},
      {"a list larger than any launcher writes",
       {{ended, std::vector<std::string>(100000, "data/long-enough-to-take-the-list-over-its-limit")}},
       {},
       {temp("data/long-enough-to-take-the-list-over-its-limit/x.json", ended, began + 1)}},
      {"a list that cannot be read (a link to a file elsewhere)",
       {},
       {},
       {"player/list-like.txt", temp("data/a/x.json", ended, began + 1)},
       0,
       [&](const fs::path& dir) {
         fs::create_directories(dir / "data/temp-folders");
         fs::create_symlink(dir / "player/list-like.txt",
                            dir / "data/temp-folders" / fmt::format("{}.{}.list", ended, began));
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path lists = dir / "data" / "temp-folders";
    fs::create_directories(dir / "games");
    for (const auto& file : c.gone) test::write_file(dir / file, "left by a kill");
    for (const auto& file : c.stays) test::write_file(dir / file, "not the sweep's");
    if (c.make) c.make(dir.path());
    for (const auto& list : c.lists) {
      std::string text = list.start ? fmt::format("start {}", *list.start) + '\0' : "";
      for (const auto& folder : list.folders) text += (dir / folder).string() + '\0';
      if (!list.tail.empty()) text += (dir / "data").string() + list.tail;
      test::write_file(lists / fmt::format("{}.{}.list", list.pid, list.since ? list.since : began), text);
    }
    sweep_listed_temp_folders(lists, {dir / "data", dir / "games"});
    for (const auto& file : c.gone) EXPECT_FALSE(fs::exists(dir / file)) << file;
    for (const auto& file : c.stays) EXPECT_EQ(test::read_file(dir / file), "not the sweep's") << file;
    EXPECT_EQ(test::names_in(lists).size(), c.lists_left);
  }
}

// The start resolves what it sweeps before it walks there. A folder on the list, or one
// above it, given over to a link to a folder of the player's in that moment must not
// take the sweep there: files in the player's folder named as the ended lister's stay.
TEST(ListedTempFolders, AFolderSwappedForALinkBeforeTheWalkLeadsTheSweepNowhere) {
  const long ended = test::ended_process_id();
  const std::string listed = "data/instances/p/.vexalauncher";
  for (const std::string& swapped : {listed, std::string("data/instances")}) {
    SCOPED_TRACE(swapped);
    test::TempDir dir;
    const fs::path lists = dir / "data" / "temp-folders";
    const fs::path players = dir / "player" / fs::path(listed).lexically_relative(swapped);
    const fs::path theirs = test::temp_file_of(players / "notes.txt", ended, 5);
    test::write_file(test::temp_file_of(dir / listed / "pack.json", ended, 5), "left by a kill");
    test::write_file(theirs, "the player's");
    test::write_file(lists / fmt::format("{}.1.list", ended), fs::canonical(dir / listed).string() + '\0');

    bool done = false;
    test::after_next_realpath([&] {
      fs::rename(dir / swapped, dir / "moved");
      fs::create_directory_symlink(dir / "player", dir / swapped);
      done = true;
    });
    sweep_listed_temp_folders(lists, {dir / "data"});
    ASSERT_TRUE(done) << "the sweep resolved nothing before its walk";
    EXPECT_EQ(test::read_file(theirs), "the player's");
    EXPECT_TRUE(test::names_in(lists).empty());
  }
}

// A write to the list that lands only in part (here: the file size limit) ends the
// listing: the entry cut short stays the last, no folder is listed any more, and files
// are renamed over their targets from then on.
TEST(ListedTempFolders, AWriteToTheListThatFallsShortEndsTheListing) {
  test::TempDir dir;
  const fs::path lists = dir / "temp-folders";
  const fs::path first = dir / "a", second = dir / "a-folder-with-a-name-longer-than-what-is-left-of-the-limit";
  fs::create_directories(first);
  fs::create_directories(second);
  test::write_file(second / "x.json", "old");

  const int status = test::run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    list_temp_folders_in(lists, {dir.path()});
    if (!list_temp_folder(first)) ::_exit(3);
    const auto written = fs::file_size(lists / test::names_in(lists).at(0));
    const rlimit limit{written + 16, written + 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
    if (list_temp_folder(second) || list_temp_folder(first)) ::_exit(5);
    test::kill_at_unlink(is_temp_path);  // a swap would remove the old file by name
    if (!write_file_atomic(second / "x.json", "new")) ::_exit(6);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed: the names were swapped";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::read_file(second / "x.json"), "new");
  const auto names = test::names_in(lists);
  ASSERT_EQ(names.size(), 1u);
  const std::string text = test::read_file(lists / names[0]);
  // When the child began, then its first folder.
  EXPECT_TRUE(text.starts_with("start ")) << text;
  const std::string whole = text.substr(0, text.find('\0') + 1) + fs::canonical(first).string() + '\0';
  EXPECT_EQ(text.substr(0, whole.size()), whole);
  EXPECT_EQ(text.size(), whole.size() + 16) << "the second entry was not cut short";
  EXPECT_EQ(text.find('\0', whole.size()), std::string::npos);
}

// A list that cannot be made is not tried again at each write; a new root lets a folder
// refused before onto the list.
TEST(ListedTempFolders, AListThatCannotBeMadeStaysUnmadeAndANewRootCountsAtOnce) {
  test::TempDir dir;
  const fs::path data = dir / "data", games = dir / "games";
  fs::create_directories(data / "cache");
  fs::create_directories(games / "shared");
  test::write_file(dir / "blocked", "a file where the lists' folder would go");

  list_temp_folders_in(dir / "blocked" / "temp-folders", {data});
  EXPECT_FALSE(list_temp_folder(data / "cache"));
  fs::remove(dir / "blocked");
  fs::create_directories(dir / "blocked");
  EXPECT_FALSE(list_temp_folder(data));
  EXPECT_FALSE(fs::exists(dir / "blocked" / "temp-folders"));

  list_temp_folders_in(data / "temp-folders", {data});
  EXPECT_TRUE(list_temp_folder(data / "cache"));
  EXPECT_FALSE(list_temp_folder(games / "shared"));
  add_temp_folder_root(games);
  EXPECT_TRUE(list_temp_folder(games / "shared"));
  const auto names = test::names_in(data / "temp-folders");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(test::read_file(data / "temp-folders" / names[0]),
            fmt::format("start {}", platform::process_start(platform::process_id())->ticks) + '\0' +
                fs::canonical(data / "cache").string() + '\0' + fs::canonical(games / "shared").string() + '\0');

  // At a normal end the list goes, and nothing is listed afterwards.
  end_temp_folder_list();
  EXPECT_TRUE(test::names_in(data / "temp-folders").empty());
  EXPECT_FALSE(list_temp_folder(data / "cache"));
  list_temp_folders_in({}, {});
}

}  // namespace
}  // namespace vexa::fsutil
