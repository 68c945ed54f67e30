#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/data_dir.h"
#include "platform/executable.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "support/env_var.h"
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
  for (const char* ignored : {"relative/dir", ""}) {
    EnvVar xdg("XDG_DATA_HOME", ignored), home("HOME", "/home/u");
    EXPECT_EQ(data_dir(), fs::path("/home/u/.local/share/VexaLauncher")) << ignored;
    EXPECT_EQ(home_dir(), fs::path("/home/u"));
  }
}

TEST(Executable, TheRunningProgramOrTheAppImageItRunsFrom) {
  {
    EnvVar image("APPIMAGE", nullptr);
    auto self = current_executable();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->filename(), "test_platform");
  }
  test::TempDir tmp;
  std::ofstream(tmp / "Vexa.AppImage") << "image";
  {
    EnvVar image("APPIMAGE", (tmp / "Vexa.AppImage").c_str());
    EXPECT_EQ(current_executable(), tmp / "Vexa.AppImage");
  }
  for (const std::string& ignored : {std::string("Vexa.AppImage"), (tmp / "missing").string(), tmp.path().string()}) {
    EnvVar image("APPIMAGE", ignored.c_str());
    EXPECT_EQ(current_executable()->filename(), "test_platform") << ignored;
  }
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(PlatformWords, EachSystemNamesItsOwnCopies) {
  EXPECT_EQ(windows_x64_platform().portable_copy_label, "Portable (.exe)");
  EXPECT_EQ(windows_x64_platform().installed_copy_label, "Установленный (NSIS)");
  EXPECT_EQ(linux_x64_platform().portable_copy_label, "Portable (.AppImage)");
  EXPECT_EQ(linux_x64_platform().installed_copy_label, "Установленный");
  EXPECT_EQ(&host_platform(), &linux_x64_platform());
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
  EXPECT_EQ(mode_of(tmp / "a2"), 0600u);
  EXPECT_TRUE(copy_file_synced(tmp.path(), tmp / "dir-copy"));  // a folder is no file

  ASSERT_FALSE(append_to_file(tmp / "log", "1\n"));
  ASSERT_FALSE(append_to_file(tmp / "log", "2\n"));
  EXPECT_EQ(read_regular_file(tmp / "log", 1 << 20).value(), "1\n2\n");

  auto missing = read_regular_file(tmp / "missing", 1 << 20);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ReadFailure::Kind::io);
  EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
  EXPECT_GT(process_id(), 0);
}

}  // namespace
}  // namespace vexa::platform
