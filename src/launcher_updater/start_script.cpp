/*
 * Starts the script's program with posix_spawn in a new session, with stdin, stdout and stderr on
 * /dev/null, and returns without waiting for it. Only a failure of posix_spawn itself is reported,
 * as the system's error text.
 */
#include "launcher_updater/start_script.h"

// Stand-in until the shared process layer lands: a detached start through posix_spawn.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace vexa::launcher_updater {

std::expected<void, std::string> start_update_script(const ScriptLaunch& launch) {
  std::vector<char*> argv;
  // argv needs non-const char pointers, so the program and arguments are copied. The copies must
  // stay alive until posix_spawn returns.
  std::string program = launch.program;
  argv.push_back(program.data());
  std::vector<std::string> args = launch.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // POSIX_SPAWN_SETSID puts the child in a session of its own, away from the launcher's process
  // group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return {};
}

}  // namespace vexa::launcher_updater
