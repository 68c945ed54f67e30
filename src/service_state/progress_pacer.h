#pragma once
// The pace of a transfer's progress reports: bytes counted as they come, the speed
// sampled over windows of at least 400 ms, and a report let out at most every 120 ms
// unless the caller insists (a finished file, the last byte). Not thread-safe: callers
// that count from several threads hold their own lock around it.
#include <chrono>
#include <cstdint>

#include "error/clock.h"

namespace vexa {

class ProgressPacer {
 public:
  static constexpr std::chrono::milliseconds kReportInterval{120};
  static constexpr std::chrono::milliseconds kSpeedWindow{400};

  // Counting starts at `bytes_done`; the first report is never held back.
  explicit ProgressPacer(const Clock& clock = system_clock(), std::uint64_t bytes_done = 0);

  // A signed change of the byte count; a negative one takes back the bytes of an attempt
  // that failed, never below zero, and leaves the speed's window alone.
  void add(std::int64_t bytes_delta);
  // Samples the speed once a window has passed, and says whether a report goes out now:
  // always when `forced`, else when the last one is at least 120 ms old.
  bool due(bool forced);

  std::uint64_t bytes_done() const { return bytes_done_; }
  std::uint64_t speed() const { return speed_; }  // bytes per second at the last sample

 private:
  const Clock* clock_;
  std::uint64_t bytes_done_;
  std::uint64_t window_bytes_ = 0;
  std::uint64_t speed_ = 0;
  std::chrono::steady_clock::time_point window_start_;
  std::chrono::steady_clock::time_point last_report_;
};

}  // namespace vexa
