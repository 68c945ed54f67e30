#pragma once
// Starting other programs: an argument vector (never a shell string), a working folder,
// changes to the inherited environment, standard streams connected to nothing, to the
// launcher's own, or to pipes whose output is handed over line by line on threads of
// their own. Every descriptor of the launcher is closed in the child, so no pipe, socket
// or file leaks into it, but those the ProcessSpec hands over. The child leads a
// process group of its own, and killing it kills that whole group (a script and the
// programs it started).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cancel.h"
#include "error/user_error.h"
#include "platform/thread.h"

namespace vexa::platform {

// null: the null device; pipe: read by the launcher (output streams only); inherit: the
// launcher's own stream.
enum class StreamMode { null, pipe, inherit };

// One change to the inherited environment: set `name` to `value`, or remove it.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// What a child needs in its environment to read its arguments and file names as UTF-8,
// as a Windows program always does: here the character type of its locale. Nothing
// when the locale (LC_ALL, else LC_CTYPE, else LANG) is a UTF-8 one already; otherwise
// LC_CTYPE (LC_ALL when that is what is set) becomes "C.UTF-8". `lookup` reads the
// launcher's own environment.
std::vector<EnvChange> utf8_text_environment(const EnvLookup& lookup);
std::vector<EnvChange> utf8_text_environment();

// A descriptor of the launcher's that the child gets at a fixed number. The launcher's
// own stays open, close-on-exec, so no other child inherits it.
struct InheritedFile {
  int fd = -1;      // the launcher's
  int number = -1;  // the child's: above 2, and each number once in a ProcessSpec
};

struct ProcessSpec {
  std::filesystem::path program;  // run as it is: no search along PATH
  std::vector<std::string> args;  // argv[1..]; argv[0] is the program's path
  std::optional<std::filesystem::path> working_dir;
  std::vector<EnvChange> env_changes;        // applied in order on top of the launcher's environment
  StreamMode stdin_mode = StreamMode::null;  // null or inherit
  StreamMode stdout_mode = StreamMode::null;
  StreamMode stderr_mode = StreamMode::null;
  // A session of its own that outlives the launcher and is never killed when the
  // Process goes away (the self-updater's script). Its streams are null or inherited.
  bool detached = false;
  // For a child that outlives the launcher's reading of its output (the game): it starts
  // with SIGPIPE ignored, so a write after the launcher has gone fails with EPIPE instead
  // of ending it. Every other child starts with each signal at its default.
  bool ignores_lost_reader = false;
  std::vector<InheritedFile> inherited;
};

struct ExitStatus {
  std::optional<int> exit_code;  // the program ended by itself
  std::optional<int> signal;     // a signal ended it
  // Neither is set when the status could not be collected.

  bool success() const { return exit_code == 0; }
  // "код 3", "сигнал 9" or "неизвестно", for log lines.
  std::string describe() const;
  bool operator==(const ExitStatus&) const = default;
};

// Receives one line of output: its raw bytes without the line feed (invalid UTF-8 and
// a carriage return are passed on as they are). A last line without a line feed is
// still delivered once the stream ends; a line longer than kMaxLineBytes is handed
// over in pieces of that size. Called on the stream's reader thread.
using LineHandler = std::function<void(std::string_view line)>;
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

class Process {
 public:
  // Starts the program. A failure's message is the system's own error text alone
  // (title "Не удалось запустить программу"), so that callers can quote it.
  static Result<Process> start(const ProcessSpec& spec, LineHandler on_stdout = {}, LineHandler on_stderr = {});

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A child that still runs is killed and reaped (a detached one is left running).
  ~Process();

  int pid() const;
  // Blocks until the child has ended and both readers have delivered their last line.
  // Output still held open by a grandchild after the child ended is read for at most
  // a second more.
  ExitStatus wait();
  // The same, but gives up after `timeout` or when the token is set; none then, and the
  // child keeps running.
  std::optional<ExitStatus> wait_for(std::chrono::nanoseconds timeout, const CancelToken& token);
  // Kills the child and its process group at once (SIGKILL); nothing once it was reaped.
  void kill();

  // Internal: the output of one stream as raw pieces, then one call with `end` set.
  // `starter` starts the readers and the exit watcher (tests make it refuse).
  using ChunkSink = std::function<void(std::string_view bytes, bool end)>;
  static Result<Process> start_raw(const ProcessSpec& spec, ChunkSink on_stdout, ChunkSink on_stderr,
                                   const ThreadStarter& starter = start_thread);

 private:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct ProcessOutcome {
  ExitStatus status;
  std::string out;         // standard output, byte for byte
  std::string err;         // standard error, byte for byte
  bool timed_out = false;  // killed at the time-out
  bool truncated = false;  // a stream gave more than the capture limit; the rest was dropped
};

// Runs a program to its end with both output streams piped and captured (at most
// `max_captured_bytes` of each). At the time-out (none: no limit) the child is killed
// and the outcome says so; when the token is set it is killed and the answer is the
// cancelled error.
Result<ProcessOutcome> run_process(ProcessSpec spec, std::optional<std::chrono::nanoseconds> timeout,
                                   const CancelToken& token, std::size_t max_captured_bytes);

}  // namespace vexa::platform
