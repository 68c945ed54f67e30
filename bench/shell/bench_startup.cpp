// Window start-up, whole processes side by side: a bare WebKitGTK window showing a static
// page (the reference) and the launcher (one or more builds), each started afresh with
// an empty data folder, in interleaved rounds. Two figures per side:
//   first_command  seconds from starting the process to the first command the page
//                  had answered (the "VEXA_SHELL first-command" line on its output);
//   pss            the PSS (MiB) of the process and every process below it (web
//                  process, network process, anything the launcher started), read
//                  `--settle-ms` after that line.
// Ratios: side ÷ reference for both (1.05 means 5 % slower or larger); with a further
// side (an older build), also ours ÷ that side ("<figure>_ours_over_<name>"), the
// change's own cost, from the same rounds.
// Needs a display (run it under xvfb-run, as bench/shell/run.sh does).
//
//   bench_startup --reference BARE --ours LAUNCHER [--side NAME=LAUNCHER]... [--runs N]
//                 [--settle-ms MS]
// (bench/shell/run.sh adds the launcher of an older build as the side "baseline").
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compare.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

struct Outcome {
  double seconds = 0;
  double pss_mib = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
  std::exit(1);
}

// Parent of every process now running.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": comm may hold blanks and brackets.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) out[pid] = ppid;
  }
  ::closedir(proc);
  return out;
}

std::set<pid_t> tree_of(pid_t root) {
  const auto parent = parents();
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent) {
      if (tree.count(ppid) && !tree.count(pid)) {
        tree.insert(pid);
        grew = true;
      }
    }
  }
  return tree;
}

double pss_mib(const std::set<pid_t>& tree) {
  long kib = 0;
  for (pid_t pid : tree) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Pss:", 0) == 0) kib += std::atol(line.c_str() + 4);
    }
  }
  return static_cast<double>(kib) / 1024.0;
}

bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Ends the whole tree and waits until none of it is left, so that the next run starts
// on a machine as quiet as this one was.
void end_tree(pid_t root) {
  const auto tree = tree_of(root);
  for (pid_t pid : tree) ::kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  bool reaped = false;
  while (Clock::now() < deadline) {
    if (!reaped && ::waitpid(root, &status, WNOHANG) == root) reaped = true;
    bool any = false;
    for (pid_t pid : tree) any = any || (pid != root && alive(pid));
    if (reaped && !any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t pid : tree) ::kill(pid, SIGKILL);
  if (!reaped) ::waitpid(root, &status, 0);
}

class Run {
 public:
  explicit Run(const Program& program) : program_(program) {}

  Outcome go(std::chrono::milliseconds settle) {
    const fs::path data = fs::temp_directory_path() / ("vexa-startup-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) die("pipe");

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env_text.emplace_back(*e);
    }
    env_text.push_back("XDG_DATA_HOME=" + data.string());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : program_.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto started = Clock::now();
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) die("cannot start " + program_.argv[0]);

    // The standard input stays open (the launcher's development control reads it) and
    // the output is drained all along, so a chatty page never blocks on a full pipe.
    std::string text;
    std::optional<Clock::time_point> answered;
    const auto give_up = started + std::chrono::seconds(60);
    while (!answered && Clock::now() < give_up) {
      if (!drain(out[0], text, 50)) break;
      if (text.find("VEXA_SHELL first-command") != std::string::npos) answered = Clock::now();
    }
    if (!answered) {
      end_tree(pid);
      die(program_.name + ": no answered command within 60 s");
    }
    const auto settle_end = *answered + settle;
    while (Clock::now() < settle_end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(settle_end - Clock::now()).count();
      if (!drain(out[0], text, static_cast<int>(std::max<long>(1, left)))) break;
      if (text.size() > (1 << 20)) text.clear();
    }
    Outcome o;
    o.seconds = std::chrono::duration<double>(*answered - started).count();
    o.pss_mib = pss_mib(tree_of(pid));
    end_tree(pid);
    ::close(out[0]);
    ::close(in[1]);
    fs::remove_all(data);
    return o;
  }

 private:
  // Reads what is there within `ms`; false once the output has ended.
  static bool drain(int fd, std::string& text, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  const Program& program_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Program> programs;
  int runs = 7;
  int settle_ms = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--reference") {
      programs.insert(programs.begin(), Program{"bare", {value}});
    } else if (key == "--ours") {
      programs.push_back(Program{"ours", {value, "--dev-control"}});
    } else if (key == "--side") {
      const auto eq = value.find('=');
      if (eq == std::string::npos) die("--side takes NAME=PATH");
      programs.push_back(Program{value.substr(0, eq), {value.substr(eq + 1), "--dev-control"}});
    } else if (key == "--runs") {
      runs = std::atoi(value.c_str());
    } else if (key == "--settle-ms") {
      settle_ms = std::atoi(value.c_str());
    } else {
      die("unknown option " + key);
    }
  }
  if (programs.size() < 2 || programs[0].name != "bare") die("needs --reference and --ours");

  std::vector<Outcome> last(programs.size());
  std::vector<vexa::bench::Side> time_sides;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    time_sides.push_back({programs[i].name, [&, i] {
                            last[i] = Run(programs[i]).go(std::chrono::milliseconds(settle_ms));
                            return last[i].seconds;
                          }});
  }
  vexa::bench::print_load_average();
  // One run gives both figures: the memory of each round is collected beside its time.
  std::vector<std::vector<double>> pss(programs.size());
  int round = -1;
  auto times = vexa::bench::interleave(time_sides, runs, [&] {
    if (round >= 0)
      for (std::size_t i = 0; i < programs.size(); ++i) pss[i].push_back(last[i].pss_mib);
    ++round;
  });
  for (std::size_t i = 0; i < programs.size(); ++i) pss[i].push_back(last[i].pss_mib);
  vexa::bench::print_comparison("startup_first_command", time_sides, times, "s", false);
  vexa::bench::print_comparison("startup_pss", time_sides, pss, "MiB", false);
  for (std::size_t i = 2; i < programs.size(); ++i) {
    std::printf("startup_first_command_ours_over_%s %.3f ratio\n", programs[i].name.c_str(),
                vexa::bench::median_ratio(times[1], times[i]));
    std::printf("startup_pss_ours_over_%s %.3f ratio\n", programs[i].name.c_str(),
                vexa::bench::median_ratio(pss[1], pss[i]));
  }
  vexa::bench::print_load_average();
  return 0;
}
