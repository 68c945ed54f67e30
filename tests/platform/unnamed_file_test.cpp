// Bytes for a child in a file that lies in no folder: the child reads them through the
// number it inherited, after the launcher has let go of its copy; nobody changes them.
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kNumber = 100;

TEST(UnnamedFile, AChildReadsItAfterTheLauncherLetItGoAndNobodyCanChangeIt) {
  test::TempDir dir;
  const fs::path folder = dir / "service";
  fs::create_directory(folder);
  const std::string bytes = "\"--accessToken\"\n\"secret\"\n";
  struct Case {
    const char* name;
    std::function<std::expected<UnnamedFile, std::error_code>()> make;
    bool sealed;  // else read-only to all but a privileged process
  };
  const Case cases[] = {
      {"in memory", [&] { return UnnamedFile::in_memory(bytes); }, true},
      {"in a folder", [&] { return UnnamedFile::in_folder(bytes, folder); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = c.make();
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(test::names_in(folder).empty());
    EXPECT_TRUE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC);
    // Its descriptor takes no write, nor (sealed) the file opened again; it gets no name.
    EXPECT_EQ(::write(file->fd(), "x", 1), -1);
    if (c.sealed) {
      const int again = ::open(descriptor_path(file->fd()).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(again, 0);
      EXPECT_EQ(::write(again, "x", 1), -1);
      EXPECT_NE(::ftruncate(again, 0), 0);
      ::close(again);
    } else {
      struct stat st {};
      ASSERT_EQ(::fstat(file->fd(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0400u);
    }
    EXPECT_NE(::linkat(AT_FDCWD, descriptor_path(file->fd()).c_str(), AT_FDCWD, (folder / "named").c_str(),
                       AT_SYMLINK_FOLLOW),
              0);
    EXPECT_TRUE(test::names_in(folder).empty());

    // The child reads only once the launcher's copy is gone.
    const fs::path gate = dir / "go";
    fs::remove(gate);
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "while ! test -e \"$0\"; do sleep 0.01; done; cat " + descriptor_path(kNumber), gate.string()};
    spec.stdout_mode = StreamMode::pipe;
    spec.inherited = {{file->fd(), kNumber}};
    std::string out;
    auto child = Process::start_raw(spec, [&](std::string_view piece, bool) { out.append(piece); }, {});
    ASSERT_TRUE(child);
    std::optional<UnnamedFile> gone = std::move(*file);
    gone.reset();
    test::write_file(gate, "");
    EXPECT_EQ(child->wait().exit_code, 0);
    EXPECT_EQ(out, bytes);
  }
}

TEST(UnnamedFile, OneInMemoryLeavesTheFolderAloneAndAMissingFolderHoldsNone) {
  test::TempDir dir;
  // Made in memory: the folder is not even made.
  auto file = UnnamedFile::make("bytes", dir / "service");
  ASSERT_TRUE(file);
  EXPECT_FALSE(fs::exists(dir / "service"));
  const auto missing = UnnamedFile::in_folder("bytes", dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vexa::platform
