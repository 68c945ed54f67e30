/*
 * Runs benchmark programs as child processes, with no shell, and wraps them as comparison sides.
 * spawn_stage starts one program and wires its standard input and output. run_pipeline chains
 * stages through pipes and waits for each with wait4, collecting wall time, peak memory and CPU
 * time. must_run aborts on any failure, and process_side, reported_side and minus_startup_side
 * build Side objects around it. resolve_program finds a command on PATH and, for a script, asks
 * the program for its real executable.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vexa::bench {

namespace {

// Setting fd to -1 after closing makes a second call on the same variable do nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts one stage with `in` and `out` as its standard input and output (-1: its own
// input file or /dev/null, and output discarded); the process id, or -1.
pid_t spawn_stage(const Stage& stage, int in, int out) {
  // posix_spawnp wants a null-terminated array of mutable pointers; the strings stay owned by
  // stage.argv for the whole call.
  std::vector<char*> args;
  for (const auto& a : stage.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With no pipe feeding it, the stage reads its own input file, or /dev/null when that is empty.
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, stage.input.empty() ? "/dev/null" : stage.input.c_str(), O_RDONLY, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]. The file actions are destroyed whether or not the
  // start worked.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    return -1;
  }
  return pid;
}

}  // namespace

std::optional<Sample> run_pipeline(const std::vector<Stage>& stages, std::string* output) {
  std::vector<pid_t> pids;
  const auto start = std::chrono::steady_clock::now();
  int in = -1;
  bool ok = !stages.empty();
  for (std::size_t i = 0; i < stages.size() && ok; ++i) {
    int next[2] = {-1, -1};
    // A pipe is made only when a next stage or the caller's output needs one. O_CLOEXEC keeps
    // stray pipe ends out of the children; only the dup2 copies survive. A pipe failure aborts.
    if ((i + 1 < stages.size() || output) && ::pipe2(next, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = spawn_stage(stages[i], in, next[1]);
    // The parent drops its copies right after spawning, so each reader sees end of file once its
    // writer exits.
    close_fd(in);
    close_fd(next[1]);
    in = next[0];
    // A failed start ends the loop, but the processes already started are still waited for below.
    if (pid < 0) ok = false;
    else pids.push_back(pid);
  }
  if (output) {
    output->clear();
    char buffer[4096];
    // The output is read before waiting, so a child writing more than a pipe holds cannot block
    // forever.
    for (ssize_t got; in >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;)
      output->append(buffer, static_cast<std::size_t>(got));
  }
  close_fd(in);
  Sample sample;
  for (pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    // A wait failure, a death by signal or a nonzero exit fails the whole run, yet every process
    // is still reaped.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    // A ru_maxrss of 524288 becomes 512 MiB; the figure is the maximum over the processes, not
    // their sum.
    sample.peak_mib = std::max(sample.peak_mib, static_cast<double>(usage.ru_maxrss) / 1024.0);  // KiB on Linux
    for (const timeval& tv : {usage.ru_utime, usage.ru_stime})
      sample.cpu_seconds += static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  }
  // The time spans spawning, reading and the last process's exit.
  sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return std::nullopt;
  return sample;
}

namespace {

Sample must_run(const std::string& name, const std::vector<Stage>& stages, std::string* output = nullptr) {
  auto sample = run_pipeline(stages, output);
  if (!sample) {
    std::fprintf(stderr, "benchmark run failed: %s\n", name.c_str());
    std::abort();
  }
  return *sample;
}

}  // namespace

Side process_side(std::string name, std::vector<Stage> stages, std::vector<double>* peaks, std::vector<double>* cpus) {
  // The lambda keeps its own copies of name and stages. The caller must keep peaks and cpus alive
  // as long as the Side runs.
  return Side{name, [name, stages = std::move(stages), peaks, cpus] {
                const Sample sample = must_run(name, stages);
                if (peaks) peaks->push_back(sample.peak_mib);
                if (cpus) cpus->push_back(sample.cpu_seconds);
                return sample.seconds;
              }};
}

Side reported_side(std::string name, std::vector<Stage> stages) {
  return Side{name, [name, stages = std::move(stages)] {
                std::string output;
                must_run(name, stages, &output);
                while (!output.empty() && output.back() == '\n') output.pop_back();
                const auto last = output.rfind('\n');
                return std::strtod(output.c_str() + (last == std::string::npos ? 0 : last + 1), nullptr);
              }};
}

Side minus_startup_side(std::string name, std::vector<Stage> stages, std::vector<Stage> startup) {
  return Side{name, [name, stages = std::move(stages), startup = std::move(startup)] {
                // The startup run is timed just before each full run. The difference is floored at
                // 1e-6 so later ratios never divide by zero or a negative.
                const double empty = must_run(name, startup).seconds;
                return std::max(must_run(name, stages).seconds - empty, 1e-6);
              }};
}

std::vector<double> keep_rounds(const std::vector<double>& runs, int rounds) {
  // A negative rounds keeps nothing, and more rounds than values keeps all. With 8 values and
  // rounds 7, the first (warm-up) value is dropped.
  const std::size_t keep = std::min(runs.size(), static_cast<std::size_t>(std::max(rounds, 0)));
  return std::vector<double>(runs.end() - static_cast<std::ptrdiff_t>(keep), runs.end());
}

std::string string_arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  // A trailing "--name" with no value falls back, and the first match wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == "--" + name) return argv[i + 1];
  return fallback;
}

std::filesystem::path own_folder() {
  std::error_code ec;
  // The /proc/self/exe link names the running executable; failing to read it aborts.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) std::abort();
  return self.parent_path();
}

namespace {

std::string find_on_path(const std::string& name) {
  // A name containing a slash is used as given, as posix_spawnp would.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current folder.
    const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

bool is_script(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[2] = {};
  in.read(head, 2);
  return in.gcount() == 2 && head[0] == '#' && head[1] == '!';
}

// The first line a program writes, or empty when it fails.
std::string first_line_of(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  // Standard input comes from /dev/null, and the parent closes the write end so the read loop ends
  // when the child exits.
  const pid_t pid = spawn_stage(Stage{argv, {}}, -1, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  // The exit status is checked only after reading; a failed program's output is thrown away.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out.substr(0, out.find('\n'));
}

}  // namespace

std::string resolve_program(const std::string& name, const std::vector<std::string>& probe) {
  const std::string found = find_on_path(name);
  // Without a probe, without a match, or for a non-script file, the PATH result is returned as is.
  if (found.empty() || probe.empty() || !is_script(found)) return found;
  std::vector<std::string> argv{found};
  argv.insert(argv.end(), probe.begin(), probe.end());
  const std::string real = first_line_of(argv);
  // A reported path that is itself a script is rejected, so a shim naming another shim gives
  // empty.
  return real.empty() || is_script(real) ? std::string{} : real;
}

}  // namespace vexa::bench
