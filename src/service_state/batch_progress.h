#pragma once
// Paced progress of one batch of downloads run by several workers: a start report,
// byte reports as data arrives and a report per finished file, throttled so that a
// batch of thousands of small files or a fast stream of chunks does not flood the page.
// Byte reports never wait: one that finds another report in the callback is dropped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "error/clock.h"
#include "service_state/install_progress.h"

namespace vexa {

class BatchProgress {
 public:
  // Two paced reports are at least kFileGap apart, and a byte report comes at least
  // kByteGap after the previous report of either kind; only the last file's report is
  // exempt.
  static constexpr std::chrono::milliseconds kByteGap{90};
  static constexpr std::chrono::milliseconds kFileGap{75};

  // `bytes_total` is the sum of the known sizes (0 when none is known).
  BatchProgress(ProgressCallback callback, ProgressStage stage, std::string label, std::uint64_t bytes_total,
                std::uint64_t files_total, const Clock& clock = system_clock());

  // The unpaced start report with zero counts; nothing for an empty batch.
  void start();
  // Received bytes (positive) or bytes taken back (negative, never below zero).
  void add_bytes(std::int64_t delta);
  // One more file finished.
  void file_done();

  std::uint64_t bytes_done() const { return bytes_.load(); }
  std::uint64_t files_done() const { return files_.load(); }

 private:
  void send(std::chrono::steady_clock::time_point now);

  ProgressCallback callback_;
  ProgressStage stage_;
  std::string label_;
  std::uint64_t bytes_total_;
  std::uint64_t files_total_;
  const Clock& clock_;
  std::chrono::steady_clock::time_point started_;
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> files_{0};
  std::mutex report_mutex_;  // one paced report in the callback at a time
  std::chrono::steady_clock::time_point last_report_;
};

// Bytes per second: `bytes` over the elapsed time, counted as at least 0.2 s.
std::uint64_t transfer_speed(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed);

}  // namespace vexa
