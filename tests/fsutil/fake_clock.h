#pragma once
// A clock whose pauses take no time: it records each one and can run an action
// during it, standing in for whatever changes on disk while the caller waits.
#include <functional>
#include <vector>

#include "error/clock.h"

namespace vexa::test {

class RecordingClock final : public Clock {
 public:
  std::function<void(std::size_t pause_index)> on_pause;
  mutable std::vector<std::chrono::milliseconds> pauses;

  std::chrono::steady_clock::time_point now() const override { return now_; }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::time_point{} + now_.time_since_epoch();
  }
  bool sleep_for(const CancelToken& token, std::chrono::nanoseconds d) const override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    now_ += d;
    if (on_pause) on_pause(pauses.size() - 1);
    return token.is_cancelled();
  }

 private:
  mutable std::chrono::steady_clock::time_point now_{};
};

}  // namespace vexa::test
