#include "service_state/serial_tasks.h"

#include <thread>

namespace vexa {

SerialTasks::SerialTasks(Spawner spawn) : state_(std::make_shared<State>()), spawn_(std::move(spawn)) {
  if (!spawn_) spawn_ = [](Task task) { std::thread(std::move(task)).detach(); };
}

void SerialTasks::post(Task task) const {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->draining) return;
    state_->draining = true;
  }
  spawn_([state = state_] { drain(state); });
}

void SerialTasks::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    Task next;
    {
      std::lock_guard lock(state->mutex);
      if (state->queue.empty()) {
        state->draining = false;
        return;
      }
      next = std::move(state->queue.front());
      state->queue.pop_front();
    }
    next();
  }
}

}  // namespace vexa
