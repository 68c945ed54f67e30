/*
 * Timing and process helpers shared by the benchmarks. time_seconds underlies best_of and
 * child_seconds, and median reduces lists of timings. Tools start through spawn_tool with standard
 * output sent to /dev/null. wait_peak_mib reaps them and gives the child's peak resident size in
 * MiB, with -1 marking any failure, and child_peak_mib reaches the same waiter by forking. The
 * remaining functions read "--name value" arguments, print flushed "name value unit" lines and
 * write large pseudo-random files.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/files.h"

extern char** environ;

namespace vexa::bench {

double time_seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best_of(int runs, const std::function<void()>& fn) {
  // Starts at 1e300 so the first timing always replaces it; with runs of 0 or less that value is
  // returned.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, time_seconds(fn));
  return best;
}

// Takes the vector by value so sorting leaves the caller's list as it was; for {3, 1, 4, 2} the
// sorted middle pair 2 and 3 gives 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

namespace {

// Starts a program with its output discarded; the process id, or -1.
pid_t spawn_tool(const std::vector<std::string>& argv, const std::filesystem::path& input) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0]; the char pointers point into argv's strings, so argv
  // must outlive this call.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for the child; its peak memory in MiB, or -1 unless it exited with 0.
double wait_peak_mib(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // ru_maxrss holds the largest resident size in KiB, so 204800 becomes 200 MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

bool run_tool(const std::vector<std::string>& argv, const std::filesystem::path& input) {
  return wait_peak_mib(spawn_tool(argv, input)) >= 0;
}

double tool_peak_mib(const std::vector<std::string>& argv, const std::filesystem::path& input) {
  return wait_peak_mib(spawn_tool(argv, input));
}

double child_seconds(const std::function<void()>& fn) {
  double seconds = time_seconds([&] {
    if (child_peak_mib(fn) < 0) std::abort();
  });
  return seconds;
}

double child_peak_mib(const std::function<void()>& fn) {
  // Flushing before fork keeps buffered output from being written by both processes; _Exit then
  // leaves the child without running exit handlers or flushing its copy of stdio.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    std::_Exit(0);
  }
  return wait_peak_mib(pid);
}

std::int64_t int_arg(int argc, char** argv, const std::string& name, std::int64_t fallback) {
  // The bound i + 1 < argc skips a flag in last place, which has no value; the first match wins,
  // and a non-numeric value reads as 0.
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == "--" + name) return std::strtoll(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

bool selected(int argc, char** argv, const std::string& name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == std::string("--only")) return name == argv[i + 1];
  return true;
}

void print_figure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s %.3f %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

void write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
  constexpr std::uint64_t kPiece = 8 << 20;
  const std::string piece = test::random_bytes(static_cast<std::size_t>(std::min(kPiece, size)), seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t done = 0; done < size; done += piece.size()) {
    // Each piece differs in its first bytes so the file is not one block repeated.
    std::string block = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done)));
    std::uint64_t mark = done;
    for (std::size_t i = 0; i < sizeof mark && i < block.size(); ++i) block[i] = static_cast<char>(mark >> (8 * i));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out) std::abort();
}

}  // namespace vexa::bench
