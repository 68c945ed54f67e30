/*
 * Supplies the process-wide real clock: steady time for intervals, wall time for timestamps, and
 * sleeps that a cancel cuts short.
 */
#include "error/clock.h"

namespace vexa {

namespace {
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
  // Rides on the token's own timed wait, so setting the token wakes the sleeper at once.
  bool sleep_for(const CancelToken& token, std::chrono::nanoseconds d) const override { return token.wait_for(d); }
};
}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace vexa
