#include "support/kill_switch.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

namespace {

#if defined(__SANITIZE_THREAD__)
// With ThreadSanitizer's background thread (started with the process's second thread),
// which it holds still across a fork.
constexpr long kMostThreads = 2;
#else
constexpr long kMostThreads = 1;
#endif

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

int start_child(const std::function<void()>& body) {
  // A fork copies only the calling thread: a lock that another thread held at that moment
  // (the allocator's, under a sanitizer) stays held in the child for ever. Threads that
  // were told to end (the workers of an executor gone out of scope) are given a moment.
  std::error_code ec;
  long threads = 0;
  for (int look = 0; look < 500; ++look) {
    threads = static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/task", ec),
                                              std::filesystem::directory_iterator()));
    if (ec || threads <= kMostThreads) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ec || threads > kMostThreads) {
    std::fprintf(stderr, "start_child: the process runs %ld threads; fork it with one only\n",
                 static_cast<long>(threads));
    std::abort();
  }
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

int run_in_child(const std::function<void()>& body) {
  const pid_t pid = start_child(body);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

}  // namespace vexa::test
