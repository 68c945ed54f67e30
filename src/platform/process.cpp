#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/environment.h"

extern char** environ;

namespace vexa::platform {

namespace {

using namespace std::chrono_literals;

// How long output held open by a grandchild is still read after the child has ended.
constexpr auto kOutputGrace = 1s;

// A descriptor closed when it goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

UserError start_error(int err) {
  return user_error(ErrorCode::unknown, "Не удалось запустить программу", std::strerror(err));
}

std::vector<std::string> build_environment(const std::vector<EnvChange>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (is_own_variable(*e)) continue;
    env.emplace_back(*e);
  }
  for (const auto& change : changes) {
    const std::string prefix = change.name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) env.push_back(prefix + *change.value);
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// RAII for the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Turns the raw pieces of a stream into lines for a LineHandler.
Process::ChunkSink line_splitter(LineHandler handler) {
  if (!handler) return {};
  auto pending = std::make_shared<std::string>();
  return [handler = std::move(handler), pending](std::string_view bytes, bool end) {
    std::string& buf = *pending;
    while (!bytes.empty()) {
      const auto nl = bytes.find('\n');
      const auto piece = bytes.substr(0, nl);
      // A line that would pass the cap is handed over in pieces.
      std::string_view rest = piece;
      while (buf.size() + rest.size() > kMaxLineBytes) {
        const auto take = kMaxLineBytes - buf.size();
        buf.append(rest.substr(0, take));
        handler(buf);
        buf.clear();
        rest.remove_prefix(take);
      }
      if (nl == std::string_view::npos) {
        buf.append(rest);
        break;
      }
      if (buf.empty()) {
        handler(rest);
      } else {
        buf.append(rest);
        handler(buf);
        buf.clear();
      }
      bytes.remove_prefix(nl + 1);
    }
    if (end && !buf.empty()) {
      handler(buf);
      buf.clear();
    }
  };
}

}  // namespace

std::string ExitStatus::describe() const {
  if (exit_code) return fmt::format("код {}", *exit_code);
  if (signal) return fmt::format("сигнал {}", *signal);
  return "неизвестно";
}

// Shared between the Process and its threads.
struct ProcessState {
  pid_t pid = -1;
  std::mutex mutex;
  std::condition_variable_any cv;
  bool reaped = false;
  ExitStatus status;
  int readers_running = 0;
  Fd stop_write;  // written once to tell the readers to stop waiting for more output
};

struct Process::Impl {
  std::shared_ptr<ProcessState> state;
  std::vector<std::thread> threads;
  bool detached = false;
  Fd stop_read;

  ~Impl() {
    if (!state) return;
    if (detached) {
      // The waiter reaps the child whenever it ends; nothing else may wait for it.
      for (auto& t : threads) t.detach();
      return;
    }
    kill();
    (void)wait_full(std::nullopt, nullptr);
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }

  void kill() {
    std::lock_guard lock(state->mutex);
    if (state->reaped) return;
    ::killpg(state->pid, SIGKILL);
    ::kill(state->pid, SIGKILL);
  }

  // Waits for the exit (bounded by the time-out and the token when given), then for the
  // readers, which are told to stop after the grace period.
  std::optional<ExitStatus> wait_full(std::optional<std::chrono::nanoseconds> timeout, const CancelToken* token) {
    std::unique_lock lock(state->mutex);
    auto exited = [&] { return state->reaped; };
    if (timeout || token) {
      std::stop_token stop = token ? token->stop_token() : std::stop_token();
      if (!state->cv.wait_for(lock, stop, timeout.value_or(std::chrono::hours(24 * 365)), exited)) return std::nullopt;
    } else {
      state->cv.wait(lock, exited);
    }
    auto readers_done = [&] { return state->readers_running == 0; };
    if (!state->cv.wait_for(lock, kOutputGrace, readers_done)) {
      if (state->stop_write.get() >= 0) {
        const char byte = 1;
        (void)!::write(state->stop_write.get(), &byte, 1);
        state->stop_write.reset();
      }
      state->cv.wait(lock, readers_done);
    }
    return state->status;
  }
};

namespace {

ExitStatus status_from_wait(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.exit_code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  return s;
}

// Waits for the child to end without reaping it, so that kill() never hits a reused
// pid, then reaps it under the lock.
void watch_exit(std::shared_ptr<ProcessState> state) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  std::lock_guard lock(state->mutex);
  int st = 0;
  pid_t got;
  do {
    got = ::waitpid(state->pid, &st, 0);
  } while (got < 0 && errno == EINTR);
  if (got == state->pid) state->status = status_from_wait(st);
  state->reaped = true;
  state->cv.notify_all();
}

// Hands output to the sink. A sink that throws gets nothing more: the pipe is still
// read to its end, so the child never blocks on it, and the reader ends as it should.
void deliver(Process::ChunkSink& sink, std::string_view bytes, bool end) {
  if (!sink) return;
  try {
    sink(bytes, end);
  } catch (...) {
    sink = nullptr;
  }
}

// Reads one output pipe to its end (or, once told to stop, to what is there now).
void pump_output(std::shared_ptr<ProcessState> state, Fd pipe, Fd stop, Process::ChunkSink sink) {
  std::vector<char> buf(64 * 1024);
  bool stopping = false;
  ::fcntl(pipe.get(), F_SETFL, ::fcntl(pipe.get(), F_GETFL) | O_NONBLOCK);
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buf.data(), buf.size());
    if (n > 0) {
      deliver(sink, std::string_view(buf.data(), static_cast<std::size_t>(n)), false);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || stopping) break;
    pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) stopping = true;
  }
  deliver(sink, {}, true);
  pipe.reset();
  std::lock_guard lock(state->mutex);
  --state->readers_running;
  state->cv.notify_all();
}

bool is_pipe(StreamMode m) { return m == StreamMode::pipe; }

// The child's numbers of the files handed over: past the standard streams, each once.
bool valid_numbers(const std::vector<InheritedFile>& files) {
  std::set<int> numbers;
  for (const auto& file : files)
    if (file.number <= 2 || !numbers.insert(file.number).second) return false;
  return true;
}

}  // namespace

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

int Process::pid() const { return impl_->state->pid; }

ExitStatus Process::wait() { return *impl_->wait_full(std::nullopt, nullptr); }

std::optional<ExitStatus> Process::wait_for(std::chrono::nanoseconds timeout, const CancelToken& token) {
  return impl_->wait_full(timeout, &token);
}

void Process::kill() { impl_->kill(); }

std::vector<EnvChange> utf8_text_environment(const EnvLookup& lookup) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    auto value = lookup(name);
    if (!value || value->empty()) continue;
    const std::string lower = paths::ascii_lower(*value);
    if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos) return {};
    return {EnvChange{std::string_view(name) == "LC_ALL" ? "LC_ALL" : "LC_CTYPE", "C.UTF-8"}};
  }
  return {EnvChange{"LC_CTYPE", "C.UTF-8"}};
}

std::vector<EnvChange> utf8_text_environment() { return utf8_text_environment(environment_variable); }

Result<Process> Process::start(const ProcessSpec& spec, LineHandler on_stdout, LineHandler on_stderr) {
  return start_raw(spec, line_splitter(std::move(on_stdout)), line_splitter(std::move(on_stderr)));
}

Result<Process> Process::start_raw(const ProcessSpec& spec, ChunkSink on_stdout, ChunkSink on_stderr,
                                   const ThreadStarter& starter) {
  // A programming error, not a condition of the machine.
  if (spec.stdin_mode == StreamMode::pipe ||
      (spec.detached && (is_pipe(spec.stdout_mode) || is_pipe(spec.stderr_mode))) || !valid_numbers(spec.inherited))
    std::abort();

  std::optional<Pipe> out_pipe, err_pipe, stop_pipe;
  if (is_pipe(spec.stdout_mode) && !(out_pipe = make_pipe())) return fail(start_error(errno));
  if (is_pipe(spec.stderr_mode) && !(err_pipe = make_pipe())) return fail(start_error(errno));
  if ((out_pipe || err_pipe) && !(stop_pipe = make_pipe())) return fail(start_error(errno));

  SpawnSetup setup;
  auto& fa = setup.actions;
  if (spec.stdin_mode == StreamMode::null) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  auto connect = [&](StreamMode mode, std::optional<Pipe>& pipe, int target) {
    if (mode == StreamMode::null) posix_spawn_file_actions_addopen(&fa, target, "/dev/null", O_WRONLY, 0);
    if (pipe) posix_spawn_file_actions_adddup2(&fa, pipe->write.get(), target);
  };
  connect(spec.stdout_mode, out_pipe, 1);
  connect(spec.stderr_mode, err_pipe, 2);
  // The files handed over are copied first to numbers above every number handed out, so
  // that no copy onto a child's number overwrites a file still to be copied.
  int highest = 2;
  for (const auto& file : spec.inherited) highest = std::max(highest, file.number);
  std::vector<Fd> sources;
  for (const auto& file : spec.inherited) {
    Fd source(::fcntl(file.fd, F_DUPFD_CLOEXEC, highest + 1));
    if (source.get() < 0) return fail(start_error(errno));
    if (const int rc = posix_spawn_file_actions_adddup2(&fa, source.get(), file.number)) return fail(start_error(rc));
    sources.push_back(std::move(source));
  }
  // Whatever the launcher or its libraries opened without close-on-exec stays behind.
  for (int fd = 3; fd < highest; ++fd) {
    const bool handed = std::any_of(spec.inherited.begin(), spec.inherited.end(),
                                    [fd](const InheritedFile& file) { return file.number == fd; });
    if (!handed) posix_spawn_file_actions_addclose(&fa, fd);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, highest + 1);
  std::string dir;
  if (spec.working_dir) {
    dir = spec.working_dir->string();
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  }

  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (spec.ignores_lost_reader) {
    // A child keeps SIG_IGN through exec only where the launcher itself ignores the
    // signal and leaves it out of those reset. The launcher loses nothing by ignoring it:
    // its requests and sockets never raise it, and a write of its own to a closed pipe
    // fails instead of ending it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    sigdelset(&all, SIGPIPE);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= spec.detached ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&setup.attr, flags);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setpgroup(&setup.attr, 0);

  std::string program = spec.program.string();
  std::vector<std::string> argv_strings;
  argv_strings.reserve(spec.args.size() + 1);
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  auto env_strings = build_environment(spec.env_changes);
  auto argv = c_strings(argv_strings);
  auto envp = c_strings(env_strings);

  pid_t pid = -1;
  int rc = 0;
  // A script written a moment ago can still be open for writing in a child that another
  // thread is starting; that passes within milliseconds.
  for (int attempt = 0; attempt < 20; ++attempt) {
    rc = ::posix_spawn(&pid, program.c_str(), &fa, &setup.attr, argv.data(), envp.data());
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(5ms);
  }
  if (rc != 0) return fail(start_error(rc));

  auto impl = std::make_unique<Impl>();
  impl->state = std::make_shared<ProcessState>();
  impl->detached = spec.detached;
  impl->state->pid = pid;
  if (stop_pipe) {
    impl->state->stop_write = std::move(stop_pipe->write);
    impl->stop_read = std::move(stop_pipe->read);
  }
  // Counted before any reader starts, so that a reader that ends at once is not missed.
  impl->state->readers_running = (out_pipe ? 1 : 0) + (err_pipe ? 1 : 0);
  int readers_left = impl->state->readers_running;
  auto start_reader = [&](std::optional<Pipe>& pipe, ChunkSink sink) -> std::error_code {
    if (!pipe) return {};
    pipe->write.reset();
    Fd stop(::fcntl(impl->stop_read.get(), F_DUPFD_CLOEXEC, 0));
    auto t = starter([state = impl->state, read = std::make_shared<Fd>(std::move(pipe->read)),
                      s = std::make_shared<Fd>(std::move(stop)), sink = std::move(sink)]() mutable {
      pump_output(state, std::move(*read), std::move(*s), std::move(sink));
    });
    if (!t) return t.error();
    impl->threads.push_back(std::move(*t));
    --readers_left;
    return {};
  };
  std::error_code refused = start_reader(out_pipe, std::move(on_stdout));
  if (!refused) refused = start_reader(err_pipe, std::move(on_stderr));
  if (!refused) {
    auto watcher = starter([state = impl->state] { watch_exit(state); });
    if (watcher) {
      impl->threads.push_back(std::move(*watcher));
      return Process(std::move(impl));
    }
    refused = watcher.error();
  }
  // A child that nobody would read or reap: it is ended and reaped here, the readers not
  // started are counted out, and going away the Impl waits only for those that run.
  {
    std::lock_guard lock(impl->state->mutex);
    ::killpg(pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int st = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &st, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid) impl->state->status = status_from_wait(st);
    impl->state->reaped = true;
    impl->state->readers_running -= readers_left;
    impl->state->cv.notify_all();
  }
  return fail(start_error(refused.value()));
}

Result<ProcessOutcome> run_process(ProcessSpec spec, std::optional<std::chrono::nanoseconds> timeout,
                                   const CancelToken& token, std::size_t max_captured_bytes) {
  if (auto c = token.check_cancelled(); !c) return fail(c.error());
  spec.stdout_mode = StreamMode::pipe;
  spec.stderr_mode = StreamMode::pipe;
  spec.detached = false;
  auto outcome = std::make_shared<ProcessOutcome>();
  auto capture_mutex = std::make_shared<std::mutex>();
  auto capture = [&](std::string ProcessOutcome::*field) -> Process::ChunkSink {
    return [outcome, capture_mutex, field, max_captured_bytes](std::string_view bytes, bool) {
      std::lock_guard lock(*capture_mutex);
      std::string& into = (*outcome).*field;
      const std::size_t room = max_captured_bytes - std::min(max_captured_bytes, into.size());
      if (bytes.size() > room) outcome->truncated = true;
      into.append(bytes.substr(0, room));
    };
  };
  auto process = Process::start_raw(spec, capture(&ProcessOutcome::out), capture(&ProcessOutcome::err));
  if (!process) return fail(process.error());

  auto status = process->wait_for(timeout.value_or(std::chrono::hours(24 * 365)), token);
  if (!status) {
    process->kill();
    status = process->wait();
    if (token.is_cancelled()) return fail(cancelled_error());
    outcome->timed_out = true;
  }
  std::lock_guard lock(*capture_mutex);
  outcome->status = *status;
  return std::move(*outcome);
}

}  // namespace vexa::platform
