/*
 * Tests the Linux side of the platform layer. It covers where the data and home folders are found
 * from the environment, which file counts as the running program when AppImage variables are set,
 * and the labels each system gives its copies. It also covers the file helpers that probe, write,
 * copy, append, read and replace files, and the start time of a process. Variables are set for one
 * scope through EnvVar, and each file test works in a TempDir of its own. The file helpers report
 * success with an empty error, which is why their calls are asserted false.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/data_dir.h"
#include "platform/executable.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "support/env_var.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;

using test::EnvVar;

TEST(DataDir, XdgDataHomeThenHome) {
  {
    EnvVar xdg("XDG_DATA_HOME", "/tmp/xdg"), home("HOME", "/home/u");
    EXPECT_EQ(data_dir(), fs::path("/tmp/xdg/VexaLauncher"));
  }
  // A relative or empty XDG_DATA_HOME is passed over for HOME/.local/share.
  for (const char* ignored : {"relative/dir", ""}) {
    EnvVar xdg("XDG_DATA_HOME", ignored), home("HOME", "/home/u");
    EXPECT_EQ(data_dir(), fs::path("/home/u/.local/share/VexaLauncher")) << ignored;
    EXPECT_EQ(home_dir(), fs::path("/home/u"));
  }
}

// An AppImage's runtime names the image in APPIMAGE and its mount point in APPDIR, and
// programs started from inside inherit both: the image counts only for a program that
// itself lies below that mount point.
TEST(Executable, TheRunningProgramOrTheAppImageItRunsFrom) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  // The filename is pinned so every case below compares against the test program itself.
  ASSERT_EQ(self.filename(), "test_platform");
  {
    EnvVar image("APPIMAGE", nullptr), dir("APPDIR", nullptr);
    EXPECT_EQ(current_executable(), self);
  }
  test::TempDir tmp;
  std::ofstream(tmp / "Vexa.AppImage") << "image";
  // A link to the program's folder, so that APPDIR may name the mount point through a link.
  fs::create_directory_symlink(self.parent_path(), tmp / "mounted");
  fs::create_directories(tmp / "other-app" / "usr");
  const fs::path folder = self.parent_path();
  const std::string image = (tmp / "Vexa.AppImage").string();
  struct Case {
    std::string appimage;
    std::optional<std::string> appdir;
    bool image_taken;
  };
  // The image is taken only where APPIMAGE names an existing file by an absolute path and APPDIR
  // names an existing folder holding the program, compared by whole components; a longer name that
  // merely begins the same, the program itself, or a relative, missing or empty APPDIR is refused.
  for (const Case& c : {
           Case{image, folder.string(), true},
           Case{image, folder.parent_path().string(), true},
           Case{image, (tmp / "mounted").string(), true},  // the mount point through a link
           Case{image, folder.string() + "/", true},
           Case{image, std::nullopt, false},                  // inherited from an image whose own folder is unknown
           Case{image, (tmp / "other-app").string(), false},  // started from inside another image
           Case{image, folder.string() + "/../" + folder.filename().string() + "-not", false},
           Case{image, folder.string() + "x", false},  // a longer name is no parent
           Case{image, self.string(), false},          // the program itself is no folder
           Case{image, "relative/dir", false},
           Case{image, (tmp / "missing").string(), false},
           Case{image, "", false},
           Case{"Vexa.AppImage", folder.string(), false},
           Case{(tmp / "missing").string(), folder.string(), false},
           Case{tmp.path().string(), folder.string(), false},
       }) {
    EnvVar env_image("APPIMAGE", c.appimage.c_str());
    EnvVar env_dir("APPDIR", c.appdir ? c.appdir->c_str() : nullptr);
    EXPECT_EQ(current_executable(), c.image_taken ? tmp / "Vexa.AppImage" : self)
        << c.appimage << " in " << c.appdir.value_or("(none)");
  }
}

// Permission bits of p; a failed stat is recorded as a failure and leaves the zeroed mode, so 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(PlatformWords, EachSystemNamesItsOwnCopies) {
  EXPECT_EQ(windows_x64_platform().portable_copy_label, "Portable (.exe)");
  EXPECT_EQ(windows_x64_platform().installed_copy_label, "Установленный (NSIS)");
  EXPECT_EQ(linux_x64_platform().portable_copy_label, "Portable (.AppImage)");
  EXPECT_EQ(linux_x64_platform().installed_copy_label, "Установленный");
  // The host's platform is the same object as the Linux one, compared by address.
  EXPECT_EQ(&host_platform(), &linux_x64_platform());
}

TEST(FileIo, AWritableFolderIsProbedWithoutATrace) {
  test::TempDir tmp;
  // No error means the folder is writable, and the probe left nothing in it.
  EXPECT_FALSE(probe_writable_folder(tmp.path()));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  std::ofstream(tmp / "file") << "x";
  // A system folder, a regular file and a missing path each give an error.
  for (const fs::path& refused : {fs::path("/sys/kernel"), tmp / "file", tmp / "missing"})
    EXPECT_TRUE(probe_writable_folder(refused)) << refused;
  // Only the file put there remains: failed probes leave nothing behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(FileIo, WritesReadsCopiesAndAppends) {
  test::TempDir tmp;
  const auto a = tmp / "a";
  ASSERT_FALSE(write_file_synced(a, "first version, longer"));
  ASSERT_FALSE(write_file_synced(a, "second", FileAccess::owner_only));
  EXPECT_EQ(read_regular_file(a, 1 << 20).value(), "second");  // truncated, not overlaid
  EXPECT_EQ(mode_of(a), 0600u);

  const std::string big(200 * 1024 + 7, 'b');
  ASSERT_FALSE(write_file_synced(tmp / "big", big));
  ASSERT_FALSE(copy_file_synced(tmp / "big", tmp / "big2"));
  EXPECT_EQ(read_regular_file(tmp / "big2", 1 << 20).value(), big);
  ASSERT_FALSE(copy_file_synced(a, tmp / "a2"));
  // The copy keeps the source's 0600 mode.
  EXPECT_EQ(mode_of(tmp / "a2"), 0600u);
  EXPECT_TRUE(copy_file_synced(tmp.path(), tmp / "dir-copy"));  // a folder is no file

  ASSERT_FALSE(append_to_file(tmp / "log", "1\n"));
  ASSERT_FALSE(append_to_file(tmp / "log", "2\n"));
  // Each append adds to the end, the first one creating the file.
  EXPECT_EQ(read_regular_file(tmp / "log", 1 << 20).value(), "1\n2\n");

  // The reader for large files gives the same bytes, whatever the size: empty, within
  // one page, and across several huge pages.
  std::string large(5 * 1024 * 1024 + 3, '\0');
  // The value changes with each byte and with each 4096-byte block, so a block read from the wrong
  // place would differ.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  for (const std::string& bytes : {std::string(), std::string("second"), big, large}) {
    ASSERT_FALSE(write_file_synced(tmp / "bytes", bytes));
    // The limit of 8 MiB lies above every size tried.
    auto read = read_regular_file_bytes(tmp / "bytes", 8 << 20);
    ASSERT_TRUE(read) << bytes.size();
    EXPECT_TRUE(read->view() == bytes) << bytes.size();
  }
  // A limit one byte below the size is refused as too_large.
  EXPECT_EQ(read_regular_file_bytes(tmp / "bytes", large.size() - 1).error().kind, ReadFailure::Kind::too_large);
  EXPECT_EQ(read_regular_file_bytes(tmp.path(), 1 << 20).error().kind, ReadFailure::Kind::not_regular);

  auto missing = read_regular_file(tmp / "missing", 1 << 20);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ReadFailure::Kind::io);
  // A failure to open is an io failure carrying the system's error.
  EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
  EXPECT_GT(process_id(), 0);
}

TEST(FileIo, ReplacingByExchangeTakesOnlyAFileOverAFileAndElseChangesNothing) {
  test::TempDir tmp;
  auto names = [&] { return test::names_in(tmp.path()); };
  ASSERT_FALSE(write_file_synced(tmp / "new", "new"));
  ASSERT_FALSE(write_file_synced(tmp / "old", "old"));
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "old", tmp / "link");
  // Each refusal names the error it must give: a folder or a link on either side is not_supported,
  // a missing path on either side no_such_file_or_directory.
  struct Refusal {
    fs::path from, to;
    std::error_code error;
  } refusals[] = {
      {tmp / "folder", tmp / "old", std::make_error_code(std::errc::not_supported)},
      {tmp / "link", tmp / "old", std::make_error_code(std::errc::not_supported)},
      {tmp / "new", tmp / "folder", std::make_error_code(std::errc::not_supported)},
      // A link swapped out would stay under the temporary name, and the sweep after a
      // kill leaves links alone: a rename replaces it instead.
      {tmp / "new", tmp / "link", std::make_error_code(std::errc::not_supported)},
      {tmp / "new", tmp / "missing", std::make_error_code(std::errc::no_such_file_or_directory)},
      {tmp / "missing", tmp / "old", std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(replace_by_exchange(r.from, r.to), r.error) << r.from << " " << r.to;
    // After every refusal the folder holds the same names, the link is still a link and old keeps
    // its content.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "link", "new", "old"}));
    EXPECT_TRUE(fs::is_symlink(tmp / "link"));
    EXPECT_EQ(read_regular_file(tmp / "old", 100).value(), "old");
  }
  // Over a file.
  ASSERT_FALSE(replace_by_exchange(tmp / "new", tmp / "old"));
  // The name new is gone, and its content now sits under old.
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "link", "old"}));
  EXPECT_EQ(read_regular_file(tmp / "old", 100).value(), "new");
}

// A process's start tells it from a later one given its identifier, and is gone with it.
TEST(ProcessStart, StaysWhileAProcessRunsComesLaterForALaterOneAndGoesWithIt) {
  // Wall time as nanoseconds since the epoch, comparable with wall_nanos.
  auto wall_now = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  const auto own = process_start(process_id());
  ASSERT_TRUE(own);
  // Read twice, the start gives the same ticks.
  EXPECT_EQ(process_start(process_id())->ticks, own->ticks);
  // A start recorded by wall clock cannot lie after now.
  EXPECT_LE(own->wall_nanos, wall_now());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only waits for a signal, so it runs until killed.
    for (;;) ::pause();
  }
  // Read while the child still runs, with the wall time taken right after bounding its start.
  const auto childs = process_start(child);
  const auto after = wall_now();
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(childs);
  EXPECT_GE(childs->ticks, own->ticks);
  EXPECT_LE(childs->wall_nanos, after);
  // Once killed and reaped, the pid yields no start.
  EXPECT_FALSE(process_start(child)) << "an ended process still has a start";
  // Zero, a negative number and a value beyond the range of pid_t name no process.
  for (const long none : {0L, -1L, 1L << 40}) EXPECT_FALSE(process_start(none)) << none;
}

}  // namespace
}  // namespace vexa::platform
