// The launcher's own process ends as the shell's failure rules say.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built launcher as a child with both display variables removed and a fresh data folder,
// and expects it to die by SIGABRT with a message on standard error naming the failure.
TEST(LauncherProcess, WithoutADisplayItAbortsNamingTheShellsFailure) {
  const fs::path binary = fs::path(std::getenv("VEXA_BINARY_DIR")) / "src/shell/vexalauncher";
  std::string pattern = (fs::temp_directory_path() / "vexa-launcher-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must live in a writable buffer;
  // the folder is removed once the child has been reaped.
  const fs::path data = mkdtemp(pattern.data());
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    rlimit no_core{0, 0};
    // With a zero core limit the expected abort leaves no core file behind.
    setrlimit(RLIMIT_CORE, &no_core);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; 127 then makes the status checks below fail.
    _exit(127);
  }
  // The parent's write end must be closed, or the read loop never sees end of file after the child
  // exits.
  close(err[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove_all(data);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status << ": " << text;
  EXPECT_NE(text.find("error while running VexaLauncher: cannot open display"), std::string::npos) << text;
}

}  // namespace
