// A stand-in program for the process tests.
//   fds                      prints each descriptor open in this process, one a line
//   spawn-detached <file>    starts "linger <file>" detached through the process layer,
//                            prints "started", then sleeps until killed
//   linger <file>            writes its pid and session id to <file>, then sleeps 20 s
//   sigpipe                  prints what SIGPIPE does here: "ignored" or "default"
//   write-late <gate> <file> leaves a process of its own behind and ends at once; that
//                            one waits for <gate>, writes a line on standard output and
//                            writes to <file> "EPIPE" when the write failed so, else "wrote"
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"

namespace {

int list_fds() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 2;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(d)) continue;
    char target[512] = {};
    const auto n = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    std::printf("%s %s\n", name.c_str(), n > 0 ? target : "?");
  }
  ::closedir(d);
  return 0;
}

void write_file(const std::string& path, const std::string& text) {
  {
    std::ofstream out(path + ".tmp");
    out << text;
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

int write_late(const std::string& gate, const std::string& report) {
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid > 0) return 0;
  for (int i = 0; i < 2000 && ::access(gate.c_str(), F_OK) != 0; ++i) ::usleep(10'000);
  const bool failed = ::write(1, "late\n", 5) < 0;
  write_file(report, failed && errno == EPIPE ? "EPIPE" : failed ? "failed" : "wrote");
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fds") return list_fds();
  if (mode == "sigpipe") {
    struct sigaction now {};
    if (::sigaction(SIGPIPE, nullptr, &now) != 0) return 2;
    std::printf("%s\n", now.sa_handler == SIG_IGN ? "ignored" : now.sa_handler == SIG_DFL ? "default" : "handled");
    return 0;
  }
  if (mode == "write-late" && argc > 3) return write_late(argv[2], argv[3]);
  if (mode == "linger" && argc > 2) {
    write_file(argv[2], std::to_string(::getpid()) + ' ' + std::to_string(::getsid(0)) + '\n');
    std::this_thread::sleep_for(20s);
    return 0;
  }
  if (mode == "spawn-detached" && argc > 2) {
    vexa::platform::ProcessSpec spec;
    spec.program = std::filesystem::read_symlink("/proc/self/exe");
    spec.args = {"linger", argv[2]};
    spec.detached = true;
    auto child = vexa::platform::Process::start(spec);
    if (!child) return 3;
    std::printf("started\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(60s);
    return 0;
  }
  return 64;
}
