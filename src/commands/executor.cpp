/*
 * Runs tasks on a pool of detached threads that grows on demand. spawn either hands a task to an
 * idle worker through the queue or starts a new thread that runs it first. A worker idle past the
 * timeout leaves while workers exceed the reserve, and all leave once the executor is destroyed
 * and the queue is empty. The counts live in Shared, which each worker co-owns, so they outlive
 * the executor object.
 */
#include "commands/executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace vexa {

struct TaskExecutor::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable settled;  // a worker went idle or ended
  std::deque<std::function<void()>> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  std::size_t idle_reserve = 0;
  std::chrono::milliseconds idle_timeout{};
  bool stopping = false;
  EscapeReport report;
};

namespace {

void run_task(TaskExecutor::Shared& s, std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    const std::string what = platform::escaped_text();
    TaskExecutor::EscapeReport report;
    {
      std::lock_guard lock(s.mutex);
      // The report is copied under the lock and called outside it, so a report that calls
      // set_escape_report does not deadlock.
      report = s.report;
    }
    try {
      if (report) report(what);
    } catch (...) {  // a report that fails itself has nowhere left to go
    }
  }
  task = nullptr;  // the task's captures die outside the lock
}

bool all_idle(const TaskExecutor::Shared& s) { return s.queue.empty() && s.idle == s.workers; }

void worker_loop(std::shared_ptr<TaskExecutor::Shared> s, std::function<void()> first) {
  run_task(*s, first);
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty()) {
      ++s->idle;
      s->settled.notify_all();
      bool woke = s->wake.wait_for(lock, s->idle_timeout, [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      // A worker leaves only with an empty queue: when stopping, or after a timeout while workers
      // exceed the reserve. With a reserve of 2 and 3 workers, the first to time out leaves and
      // the other two stay.
      if (s->queue.empty() && (s->stopping || (!woke && s->workers > s->idle_reserve))) {
        --s->workers;
        s->settled.notify_all();
        return;
      }
      // Woken but another worker took the task, or timed out within the reserve: wait again.
      if (s->queue.empty()) continue;
    }
    auto task = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    run_task(*s, task);
    lock.lock();
  }
}

}  // namespace

TaskExecutor::TaskExecutor(std::size_t idle_reserve, std::chrono::milliseconds idle_timeout,
                           platform::ThreadStarter starter)
    : shared_(std::make_shared<Shared>()), starter_(std::move(starter)) {
  shared_->idle_reserve = idle_reserve;
  shared_->idle_timeout = idle_timeout;
}

TaskExecutor::~TaskExecutor() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

bool TaskExecutor::spawn(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  // Every queued task needs an idle worker of its own, or a new one.
  if (shared_->idle > shared_->queue.size()) {
    shared_->queue.push_back(std::move(task));
    shared_->wake.notify_one();
    return true;
  }
  // A new worker starts with this task, so a refused thread leaves nothing queued.
  ++shared_->workers;
  lock.unlock();
  auto started =
      starter_([s = shared_, first = std::move(task)]() mutable { worker_loop(std::move(s), std::move(first)); });
  if (started) {
    started->detach();
    return true;
  }
  lock.lock();
  --shared_->workers;
  // The undone count may leave all workers idle, so waiters in wait_idle are told.
  shared_->settled.notify_all();
  return false;
}

void TaskExecutor::set_escape_report(EscapeReport report) {
  std::lock_guard lock(shared_->mutex);
  shared_->report = std::move(report);
}

void TaskExecutor::wait_idle() const {
  std::unique_lock lock(shared_->mutex);
  shared_->settled.wait(lock, [&] { return all_idle(*shared_); });
}

bool TaskExecutor::wait_idle_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->settled.wait_for(lock, limit, [&] { return all_idle(*shared_); });
}

std::size_t TaskExecutor::worker_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->workers;
}

}  // namespace vexa
