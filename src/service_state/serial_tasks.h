#pragma once
// Tasks that run one after the other, in the order they were posted, off the poster's
// thread: whatever one game reports (its start, its exit and the window's reaction to
// each) reaches the page and the window in the order it happened, however quickly the
// game ends. Copies share one queue.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace vexa {

class SerialTasks {
 public:
  using Task = std::function<void()>;
  // Starts the drain of the queue somewhere else (by default on a thread of its own);
  // false when it could not, and the poster's thread drains the queue instead.
  using Spawner = std::function<bool(Task)>;
  // Gets the text of what escaped a task; the queue goes on with the next one.
  using EscapeReport = std::function<void(std::string_view what)>;

  explicit SerialTasks(Spawner spawn = {}, EscapeReport report = {});

  // Queues the task; it runs after every task posted before it, never alongside one.
  void post(Task task) const;

 private:
  struct State {
    std::mutex mutex;
    std::deque<Task> queue;
    bool draining = false;
    EscapeReport report;
  };
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  Spawner spawn_;
};

}  // namespace vexa
