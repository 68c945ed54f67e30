#pragma once
// Runs each submitted task on a worker thread of its own choosing and never lets a
// long task hold up the next one: when no worker is idle, a new one is started.
// Idle workers above a small reserve end after a while. Whatever escapes a task is
// caught at the worker's entry and reported; the worker goes on.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/thread.h"

namespace vexa {

class TaskExecutor {
 public:
  using EscapeReport = std::function<void(std::string_view what)>;

  explicit TaskExecutor(std::size_t idle_reserve = 4, std::chrono::milliseconds idle_timeout = std::chrono::seconds(30),
                        platform::ThreadStarter starter = platform::start_thread);
  // Idle workers are told to end; tasks still running finish on their own threads,
  // which keep the shared queue alive until they are done.
  ~TaskExecutor();
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  // Runs the task on an idle worker, else on a new one. False when none was idle and
  // the system refused a new thread: the task is dropped unrun and the caller answers
  // for it.
  [[nodiscard]] bool spawn(std::function<void()> task);

  // Where the text of an exception that escaped a task goes (a log line).
  void set_escape_report(EscapeReport report);

  // Blocks until nothing is queued or running; for tests that must not tear down
  // what a task still uses.
  void wait_idle() const;
  // The same for at most `limit`; whether it came to that.
  bool wait_idle_for(std::chrono::milliseconds limit) const;

  // Workers alive right now (running or idle); for tests and benchmarks.
  std::size_t worker_count() const;

  struct Shared;  // the queue and counters, shared with the workers

 private:
  std::shared_ptr<Shared> shared_;
  platform::ThreadStarter starter_;
};

}  // namespace vexa
