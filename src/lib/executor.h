#pragma once
// Runs each submitted task on a worker thread of its own choosing and never lets a
// long task hold up the next one: when no worker is idle, a new one is started.
// Idle workers above a small reserve end after a while.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vexa {

class TaskExecutor {
 public:
  explicit TaskExecutor(std::size_t idle_reserve = 4,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  // Idle workers are told to end; tasks still running finish on their own threads,
  // which keep the shared queue alive until they are done.
  ~TaskExecutor();
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  void spawn(std::function<void()> task);

  // Blocks until nothing is queued or running; for tests that must not tear down
  // what a task still uses.
  void wait_idle() const;

  // Workers alive right now (running or idle); for tests and benchmarks.
  std::size_t worker_count() const;

  struct Shared;  // the queue and counters, shared with the workers

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vexa
