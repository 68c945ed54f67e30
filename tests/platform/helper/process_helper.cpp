// A stand-in program for the process tests.
//   fds                      prints each descriptor open in this process, one a line
//   spawn-detached <file>    starts "linger <file>" detached through the process layer,
//                            prints "started", then sleeps until killed
//   linger <file>            writes its pid and session id to <file>, then sleeps 20 s
#include <dirent.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fds") return list_fds();
  if (mode == "linger" && argc > 2) {
    {
      std::ofstream out(std::string(argv[2]) + ".tmp");
      out << ::getpid() << ' ' << ::getsid(0) << '\n';
    }
    std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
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
