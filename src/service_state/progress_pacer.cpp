/*
 * Counts transferred bytes, samples the speed at the end of each window of at least kSpeedWindow,
 * and gates reports by kReportInterval. The window and the gate move only when due is called; add
 * only changes the counters.
 */
#include "service_state/progress_pacer.h"

#include <limits>

namespace vexa {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Stops at the maximum instead of wrapping.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
  // Truncates to whole milliseconds; a negative span gives 0.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

ProgressPacer::ProgressPacer(const Clock& clock, std::uint64_t bytes_done)
    : clock_(&clock),
      bytes_done_(bytes_done),
      window_start_(clock.now()),
      last_report_(window_start_ - std::chrono::seconds(1)) {}

void ProgressPacer::add(std::int64_t bytes_delta) {
  if (bytes_delta >= 0) {
    const auto d = static_cast<std::uint64_t>(bytes_delta);
    bytes_done_ = add_saturating(bytes_done_, d);
    window_bytes_ = add_saturating(window_bytes_, d);
    return;
  }
  // Negates in unsigned arithmetic, which also works for the smallest int64; -300 gives 300.
  const std::uint64_t taken = 0 - static_cast<std::uint64_t>(bytes_delta);
  bytes_done_ = taken > bytes_done_ ? 0 : bytes_done_ - taken;
}

bool ProgressPacer::due(bool forced) {
  const auto now = clock_->now();
  if (const std::uint64_t elapsed = whole_ms(now - window_start_);
      elapsed >= static_cast<std::uint64_t>(kSpeedWindow.count())) {
    // Converts to bytes per second from milliseconds: 2,000 bytes in 500 ms give 2,000,000 / 500 =
    // 4,000. Very large windows saturate instead of overflowing.
    const std::uint64_t scaled = window_bytes_ > kMax / 1000 ? kMax : window_bytes_ * 1000;
    // elapsed is at least 400 here, so the division is never by zero.
    speed_ = scaled / elapsed;
    window_bytes_ = 0;
    window_start_ = now;
  }
  if (!forced && whole_ms(now - last_report_) < static_cast<std::uint64_t>(kReportInterval.count())) return false;
  // Every report restarts the gate, whether forced or not.
  last_report_ = now;
  return true;
}

}  // namespace vexa
