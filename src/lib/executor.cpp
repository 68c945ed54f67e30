/*
 * A growing pool of detached worker threads sharing one mutex-guarded queue. spawn either wakes an
 * idle worker or starts a new thread. Workers wait idle up to the timeout, then end if they exceed
 * the reserve or the executor is stopping. The destructor only sets stopping; each worker holds
 * the shared state, so it outlives the executor.
 */
#include "lib/executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vexa {

struct TaskExecutor::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable settled;  // a worker went idle
  std::deque<std::function<void()>> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  std::size_t idle_reserve = 0;
  std::chrono::milliseconds idle_timeout{};
  bool stopping = false;
};

namespace {

void worker_loop(std::shared_ptr<TaskExecutor::Shared> s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty()) {
      ++s->idle;
      // Wakes wait_idle, which checks that the queue is empty and every worker is idle.
      s->settled.notify_all();
      bool woke = s->wake.wait_for(lock, s->idle_timeout,
                                   [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      // Stopping workers still drain queued tasks first. After a timeout, workers end one by one
      // until the reserve is left: with a reserve of 4 and 6 timed-out workers, two end.
      if (s->queue.empty() && (s->stopping || (!woke && s->workers > s->idle_reserve))) {
        --s->workers;
        return;
      }
      // Woken but another worker took the task: go back to waiting.
      if (s->queue.empty()) continue;
    }
    auto task = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures die outside the lock
    lock.lock();
  }
}

}  // namespace

TaskExecutor::TaskExecutor(std::size_t idle_reserve, std::chrono::milliseconds idle_timeout)
    : shared_(std::make_shared<Shared>()) {
  shared_->idle_reserve = idle_reserve;
  shared_->idle_timeout = idle_timeout;
}

TaskExecutor::~TaskExecutor() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

void TaskExecutor::spawn(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->queue.push_back(std::move(task));
  // Every queued task needs an idle worker of its own, or a new one.
  if (shared_->idle >= shared_->queue.size()) {
    shared_->wake.notify_one();
    return;
  }
  // Counted under the lock before the thread exists, so the next spawn's check and worker_count
  // already include it.
  ++shared_->workers;
  lock.unlock();
  std::thread(worker_loop, shared_).detach();
}

void TaskExecutor::wait_idle() const {
  std::unique_lock lock(shared_->mutex);
  shared_->settled.wait(lock, [&] { return shared_->queue.empty() && shared_->idle == shared_->workers; });
}

std::size_t TaskExecutor::worker_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->workers;
}

}  // namespace vexa
