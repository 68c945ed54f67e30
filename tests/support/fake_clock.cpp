#include "support/fake_clock.h"

namespace vexa::test {

std::chrono::steady_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return steady_base_ + offset_;
}

std::chrono::system_clock::time_point FakeClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

bool FakeClock::sleep_for(const CancelToken& token, std::chrono::nanoseconds d) const {
  bool hold = false;
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    index = sleeps_.size();
    sleeps_.push_back(d);
    ++unseen_sleeps_;
    hold = hold_;
    if (!hold) offset_ += d;
  }
  cv_.notify_all();
  if (hold) return token.wait_for(std::chrono::minutes(1));
  if (on_sleep) on_sleep(index);
  return token.is_cancelled();
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  offset_ += d;
}

void FakeClock::set_wall(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(mutex_);
  wall_base_ = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

std::vector<std::chrono::nanoseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void FakeClock::hold_sleeps(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

bool FakeClock::wait_for_sleep(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  bool seen = cv_.wait_for(lock, timeout, [this] { return unseen_sleeps_ > 0; });
  if (seen) --unseen_sleeps_;
  return seen;
}

}  // namespace vexa::test
