#include "support/kill_switch.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::function<bool(std::string_view)>& armed() {
  static std::function<bool(std::string_view)> when;
  return when;
}

}  // namespace

// Every direct call of unlink in this program, the tested code's included, comes here.
extern "C" int unlink(const char* path) {
  if (armed() && armed()(path)) ::kill(::getpid(), SIGKILL);
  using Unlink = int (*)(const char*);
  static const auto next = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
  return next(path);
}

namespace vexa::test {

void kill_at_unlink(std::function<bool(std::string_view path)> when) { armed() = std::move(when); }

int run_in_child(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

}  // namespace vexa::test
