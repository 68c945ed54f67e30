// Temporary files that killed writers leave beside their targets are swept; those of
// running writers, and anything that only looks like one, stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "fsutil/fsutil.h"
#include "log/logger.h"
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

// Runs `body` in a child process and gives back what it wrote to the descriptor it is
// handed; the child's exit code must be 0. What the child changes of its own limits or
// user stays with it.
std::string in_child(const std::function<int(int out)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::_exit(body(pipe_fds[1]));
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\nthe child failed";
  return out;
}

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// A chain of `depth` folders "d" in `top`, each holding a file, made level by level
// through handles (the chain's whole path is longer than a path may be).
void make_chain(const fs::path& top, int depth) {
  fs::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int level = 0; level < depth; ++level) {
    const int file = ::openat(at, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::mkdirat(at, "d", 0755), 0);
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
  }
  ::close(at);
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

  Logger logger{RedactionSources{}};
  sweep_stale_temp_folders_in(dir.path(), logger, "updater");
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
    Logger logger{RedactionSources{}};
    sweep_stale_temp_folders_in(dir / listed, logger, "updater");
    ASSERT_TRUE(done) << "the sweep listed nothing";
    EXPECT_EQ(test::read_file(theirs / "saves/world/level.dat"), "the player's");
    EXPECT_FALSE(fs::exists(dir / "moved" / set.lexically_relative(dir / swapped))) << "the listed set stays";
  }
}

// A set as deep as a player's folders can get goes whole even where a process may hold
// few files open at once (a soft limit of 1,024 is usual; 256 here): the walk keeps a
// fixed number of folders open, however deep the tree.
TEST(SweepStaleTempFolders, RemovesASetDeeperThanTheOpenFilesAllowed) {
  test::TempDir dir;
  const fs::path set = test::temp_file_of(dir / "2025-01-01T00-00-00.000Z", test::ended_process_id());
  make_chain(set, 2000);
  if (HasFatalFailure()) return;
  const std::string out = in_child([&](int out) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    limit.rlim_cur = 256;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    Logger logger{RedactionSources{}};
    logger.set_listener([&](const LogEntry& e) { write_all(out, e.level + " " + e.scope + " " + e.message + "\n"); });
    sweep_stale_temp_folders_in(dir.path(), logger, "updater");
    return 0;
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(set)) << "the set stays";
}

// A set that cannot go whole (here a folder in it whose files this user may not remove)
// is one warning, whatever number of its entries stay: the first entry that stayed, and
// why.
TEST(SweepStaleTempFolders, ASetThatStaysIsLoggedOnceWithWhy) {
  test::TempDir dir;
  const fs::path set = test::temp_file_of(dir / "2025-01-01T00-00-00.000Z", test::ended_process_id());
  test::write_file(set / "free.txt", "goes");
  test::write_file(set / "locked/a.toml", "stays");
  // The set and the folders above it are this user's to change, the folder "locked" is
  // not: a root user looks as "nobody", who owns nothing here.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(set, fs::perms::all);
  fs::permissions(set / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string out = in_child([&](int out) {
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) return 1;
    Logger logger{RedactionSources{}};
    logger.set_listener([&](const LogEntry& e) { write_all(out, e.level + " " + e.scope + " " + e.message + "\n"); });
    sweep_stale_temp_folders_in(dir.path(), logger, "updater");
    return 0;
  });
  fs::permissions(set / "locked", fs::perms::owner_all);
  EXPECT_EQ(out, "warn updater Временная папка «" + set.string() +
                     "» не удалена целиком: не удалось удалить «locked/a.toml» (Permission denied)\n");
  EXPECT_FALSE(fs::exists(set / "free.txt"));
  EXPECT_EQ(test::read_file(set / "locked/a.toml"), "stays");
}

}  // namespace
}  // namespace vexa::fsutil
