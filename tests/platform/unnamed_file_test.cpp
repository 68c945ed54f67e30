// Bytes for a child in a file that lies in no folder: the child reads them through the
// number it inherited, after the launcher has let go of its copy; nobody changes them.
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/process.h"
#include "support/files.h"
#include "support/missing_library.h"
#include "support/refuse_calls.h"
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

// The file a descriptor of this process is open on, as the system names it.
std::string link_of(int fd) {
  std::error_code ec;
  return fs::read_symlink(descriptor_path(fd), ec).string();
}

// A kernel set to refuse executable files in memory (vm.memfd_noexec = 2) and one older
// than the flag that asks for a file that is not (it answers EINVAL): both still give
// the file in memory. Told by a child process, the only one the refusal holds for.
int in_memory_where(const test::Refusal& refusal) {
  if (!test::refuse_calls({refusal})) return 3;
  test::ChildChecks check;
  auto file = UnnamedFile::in_memory("bytes");
  check.expect(file.has_value(), "made: " + (file ? std::string() : file.error().message()));
  if (file) {
    check.expect(link_of(file->fd()).starts_with("/memfd:vexalauncher"), "lies at " + link_of(file->fd()));
    char read[8] = {};
    check.expect(::pread(file->fd(), read, sizeof read, 0) == 5 && std::string(read) == "bytes", "reads back");
  }
  return check.status();
}

TEST(UnnamedFile, InMemoryWhereExecutableMemoryFilesAreRefusedAndWhereTheKernelPredatesTheFlag) {
  if (!test::calls_can_be_refused()) GTEST_SKIP() << "the system lets no filter refuse a call";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::uint32_t kNoExecSeal = 0x0008;  // MFD_NOEXEC_SEAL
  struct Case {
    const char* name;
    test::Refusal refusal;
  };
  const Case cases[] = {
      {"executable ones refused", {__NR_memfd_create, 1, kNoExecSeal, 0, EACCES}},
      {"the flag unknown", {__NR_memfd_create, 1, kNoExecSeal, kNoExecSeal, EINVAL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(::_exit(in_memory_where(c.refusal)), ::testing::ExitedWithCode(0), "");
  }
}

// Where no file can be made in memory, the user's own folder in memory, as the session
// names it, comes before the folder given: only an absolute path to a folder of this
// user that nobody else may enter and that really lies in memory. The folders named lie
// in `memory`, but for one of the user's own on `disk`.
int where_files_in_memory_are_refused(const fs::path& memory, const fs::path& disk) {
  if (!test::refuse_calls({test::no_memory_files()})) return 3;
  test::ChildChecks check;
  {
    test::TempDir dir(memory);
    test::TempDir work(disk);
    const fs::path own = dir / "own";
    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path own_on_disk = work / "own";
    fs::create_directory(own_on_disk);
    fs::permissions(own_on_disk, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path open = dir / "open";
    fs::create_directory(open);
    fs::permissions(open,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    const fs::path others = dir / "others";
    fs::create_directory(others);
    fs::permissions(others, fs::perms::owner_all, fs::perm_options::replace);
    const bool can_give_away = ::geteuid() == 0 && ::chown(others.c_str(), 65534, 65534) == 0;
    test::write_file(dir / "a-file", "");
    struct Case {
      const char* name;
      std::optional<std::string> runtime;  // XDG_RUNTIME_DIR
      bool own_folder;                     // else the service folder
    };
    const Case cases[] = {
        {"the user's own", own.string(), true},
        {"the user's own, on disk", own_on_disk.string(), false},
        {"none", std::nullopt, false},
        {"empty", "", false},
        {"relative", "own", false},
        {"open to others", open.string(), false},
        {"another user's", can_give_away ? others.string() : std::string("own"), false},
        {"not a folder", (dir / "a-file").string(), false},
        {"missing", (dir / "missing").string(), false},
    };
    fs::current_path(dir.path());
    int row = 0;
    for (const auto& c : cases) {
      const std::string name = c.name;
      if (c.runtime) ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
      else ::unsetenv("XDG_RUNTIME_DIR");
      const fs::path service = work / ("service-" + std::to_string(++row));
      auto file = UnnamedFile::make("bytes", service);
      check.expect(file.has_value(), name + ": made");
      if (!file) continue;
      const fs::path expected = c.own_folder ? own : service;
      check.expect(link_of(file->fd()).starts_with(expected.string() + "/#"),
                   name + ": lies at " + link_of(file->fd()));
      check.expect(fs::exists(service) != c.own_folder, name + ": the service folder made or not");
    }
    fs::current_path("/");
  }
  return check.status();
}

// A folder on disk for the test: the system's temporary one, or, where that lies in
// memory, the one this test program was built in.
fs::path disk_folder() {
  const fs::path temporary = fs::temp_directory_path();
  if (!test::lies_in_memory(temporary)) return temporary;
  return fs::read_symlink("/proc/self/exe").parent_path();
}

TEST(UnnamedFile, WithoutMemoryFilesTheUsersOwnFolderInMemoryComesBeforeTheFolderGiven) {
  if (!test::calls_can_be_refused()) GTEST_SKIP() << "the system lets no filter refuse a call";
  const auto memory = test::memory_folder();
  if (!memory) GTEST_SKIP() << "no folder in memory on this system";
  const fs::path disk = disk_folder();
  if (test::lies_in_memory(disk)) GTEST_SKIP() << "no folder on disk for this test";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::_exit(where_files_in_memory_are_refused(*memory, disk)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexa::platform
