#pragma once
// A clock for tests: time moves only when the test or a sleep moves it. Sleeps return
// at once (recording how long they asked for) unless held, in which case they wait
// for the cancel token, so a test can cancel in the middle of a pause.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "error/clock.h"

namespace vexa::test {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  bool sleep_for(const CancelToken& token, std::chrono::nanoseconds d) const override;

  // Runs during each sleep that is not held, with the sleep's index: stands in for
  // whatever changes while the caller waits. Set before the clock is used.
  std::function<void(std::size_t sleep_index)> on_sleep;

  void advance(std::chrono::nanoseconds d);
  // Makes the wall time read `t` now (steady time is not touched).
  void set_wall(std::chrono::system_clock::time_point t);
  std::vector<std::chrono::nanoseconds> sleeps() const;
  // While held, a sleep waits until its token is set (at most a minute).
  void hold_sleeps(bool hold);
  // True once a sleep has started since the last call (waits up to `timeout`).
  bool wait_for_sleep(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable std::chrono::nanoseconds offset_{0};
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
  mutable std::size_t unseen_sleeps_ = 0;
  bool hold_ = false;
  std::chrono::steady_clock::time_point steady_base_ = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point wall_base_ = std::chrono::system_clock::now();
};

}  // namespace vexa::test
