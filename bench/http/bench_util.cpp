#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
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
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, time_seconds(fn));
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::int64_t int_arg(int argc, char** argv, const std::string& name, std::int64_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == "--" + name) return std::strtoll(argv[i + 1], nullptr, 10);
  }
  return fallback;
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
