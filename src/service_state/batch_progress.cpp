/*
 * Throttles the progress reports of one batch run by several workers. Workers add bytes and
 * finished files to atomic counters, and each call then decides under report_mutex_ whether enough
 * time has passed since last_report_ to hand a full InstallProgress, with a speed from
 * transfer_speed, to the callback. Byte calls only try the lock, so a worker never waits behind
 * another report; file calls wait for it. start comes first and sends zero counts without touching
 * the pacing.
 */
#include "service_state/batch_progress.h"

#include <algorithm>
#include <limits>

namespace vexa {

namespace {
// The last-report moment starts this far in the past, so the first paced report of a
// batch is never held back.
constexpr std::chrono::milliseconds kHeadStart{200};
}  // namespace

// The 0.2 s floor keeps an early report from dividing by a tiny time: 1,000,000 bytes after 50 ms
// count as 5,000,000 B/s, not 20,000,000.
std::uint64_t transfer_speed(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::max(0.2, std::chrono::duration<double>(elapsed).count());
  const double speed = static_cast<double>(bytes) / seconds;
  // Zero bytes give 0 here.
  if (!(speed > 0)) return 0;
  // Clamps before the cast, since converting a double at or above the range of uint64 is
  // undefined.
  if (speed >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(speed);
}

BatchProgress::BatchProgress(ProgressCallback callback, ProgressStage stage, std::string label,
                             std::uint64_t bytes_total, std::uint64_t files_total, const Clock& clock)
    : callback_(std::move(callback)),
      stage_(stage),
      label_(std::move(label)),
      bytes_total_(bytes_total),
      files_total_(files_total),
      clock_(clock),
      started_(clock.now()),
      last_report_(started_ - kHeadStart) {}

void BatchProgress::start() {
  if (files_total_ == 0 || !callback_) return;
  (*callback_)(
      InstallProgress{.stage = stage_, .label = label_, .bytes_total = bytes_total_, .files_total = files_total_});
}

void BatchProgress::add_bytes(std::int64_t delta) {
  if (delta >= 0) {
    bytes_.fetch_add(static_cast<std::uint64_t>(delta));
  } else {
    // Negates without overflowing on the smallest int64: -(delta + 1) always fits, and the 1 is
    // added back after the cast, so delta -5 gives 4 + 1 = 5.
    const std::uint64_t back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    std::uint64_t seen = bytes_.load();
    // On failure `seen` is reloaded and the subtraction retried; min clamps at zero, so taking
    // back 10 from 6 leaves 0.
    while (!bytes_.compare_exchange_weak(seen, seen - std::min(seen, back))) {
    }
  }
  // With no known total there is no byte report to make, though the count still moves.
  if (bytes_total_ == 0) return;
  // A byte report that finds another report under way is dropped rather than waited for.
  std::unique_lock lock(report_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto now = clock_.now();
  if (now - last_report_ < kByteGap) return;
  send(now);
}

void BatchProgress::file_done() {
  const std::uint64_t done = files_.fetch_add(1) + 1;
  std::lock_guard lock(report_mutex_);
  const auto now = clock_.now();
  // The call whose count reaches files_total_ always reports, so the batch ends on its full file
  // count whatever the pacing.
  if (done != files_total_ && now - last_report_ < kFileGap) return;
  send(now);
}

void BatchProgress::send(std::chrono::steady_clock::time_point now) {
  // The pacing time moves even when there is no callback.
  last_report_ = now;
  if (!callback_) return;
  const std::uint64_t bytes = bytes_.load();
  (*callback_)(InstallProgress{.stage = stage_,
                               .label = label_,
                               .bytes_done = bytes,
                               .bytes_total = bytes_total_,
                               .files_done = files_.load(),
                               .files_total = files_total_,
                               .speed = transfer_speed(bytes, now - started_)});
}

}  // namespace vexa
