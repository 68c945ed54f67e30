/*
 * Runs tasks one at a time in posting order. The first post into an idle queue marks it draining
 * and hands drain to the spawner, and drain runs tasks until the queue empties.
 */
#include "service_state/serial_tasks.h"

#include <string>

#include "platform/thread.h"

namespace vexa {

SerialTasks::SerialTasks(Spawner spawn, EscapeReport report)
    : state_(std::make_shared<State>()), spawn_(std::move(spawn)) {
  state_->report = std::move(report);
  if (!spawn_) {
    spawn_ = [](Task task) {
      auto thread = platform::start_thread(std::move(task));
      if (thread) thread->detach();
      return thread.has_value();
    };
  }
}

void SerialTasks::post(Task task) const {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->draining) return;
    state_->draining = true;
  }
  // If the spawner fails, draining stays set and the posting thread drains the queue itself, so no
  // task is stranded.
  if (!spawn_([state = state_] { drain(state); })) drain(state_);
}

void SerialTasks::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    Task next;
    {
      std::lock_guard lock(state->mutex);
      if (state->queue.empty()) {
        // This is cleared under the same lock that found the queue empty. A racing post therefore
        // either lands before this check or sees draining false and starts a new drain.
        state->draining = false;
        return;
      }
      next = std::move(state->queue.front());
      state->queue.pop_front();
    }
    try {
      next();
    } catch (...) {
      // A task that fails must not leave the queue marked as draining for ever.
      const std::string what = platform::escaped_text();
      try {
        if (state->report) state->report(what);
      } catch (...) {
      }
    }
  }
}

}  // namespace vexa
