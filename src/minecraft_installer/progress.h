#pragma once
// How the installers report progress. They do not know which pack or operation they
// work for: each report is a plain InstallProgress handed to the caller's
// ProgressCallback, which the pack operation turns into its "pack:progress" event
// (progress_to_sink). A batch of downloads paces its reports (BatchProgress) so that
// thousands of small files or a fast stream of chunks do not flood the page.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "error/clock.h"
#include "service_state/event_payloads.h"

namespace vexa::installer {

struct InstallProgress {
  ProgressStage stage = ProgressStage::minecraft;
  std::string label;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;  // 0: no size known
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;  // 0: an announcement only
  std::uint64_t speed = 0;        // bytes per second; 0 when not measured

  bool operator==(const InstallProgress&) const = default;
};

// "minecraft «label» 10/100 B, 1/2 files, 5 B/s" for test failures and debugging.
std::string describe(const InstallProgress& report);
inline void PrintTo(const InstallProgress& report, std::ostream* os) { *os << describe(report); }

// A shared callable: copies call the same function. It may be called from any thread,
// from several download workers at once, and must return quickly. An empty callback
// drops every report.
class ProgressCallback {
 public:
  ProgressCallback() = default;
  explicit ProgressCallback(std::function<void(InstallProgress)> fn);

  void operator()(InstallProgress report) const;

 private:
  std::shared_ptr<const std::function<void(InstallProgress)>> fn_;
};

// One unpaced announcement of a step: nothing done yet, no speed.
void report_install_progress(const ProgressCallback& progress, ProgressStage stage, std::string label,
                             std::uint64_t bytes_total, std::uint64_t files_done, std::uint64_t files_total);

// The record as the page receives it in "pack:progress".
ProgressEvent to_progress_event(const InstallProgress& report, const std::string& pack_key,
                                const std::string& operation, bool cancellable);

// The seam the pack operations use: every report of the installers goes to `sink` as a
// "pack:progress" event of that pack and operation.
ProgressCallback progress_to_sink(std::shared_ptr<const ProgressSink> sink, std::string pack_key,
                                  std::string operation, bool cancellable);

// A byte count that a rewind never takes below zero.
class ByteCounter {
 public:
  // Adds a positive delta; a negative one takes away at most what is counted. Returns
  // the new value.
  std::uint64_t apply(std::int64_t delta);
  std::uint64_t value() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t value_ = 0;
};

// Bytes per second: `bytes` over the larger of 0.2 s and `elapsed`, truncated.
std::uint64_t transfer_speed(std::uint64_t bytes, std::chrono::nanoseconds elapsed);

// The reports of one batch of downloads. Byte reports come at most every 90 ms and never
// wait (one that finds another report going out is dropped); file reports come at most
// every 75 ms after the previous report of either kind, and wait for their turn; the
// report of the last file always goes out. Reports of one batch never overlap.
class BatchProgress {
 public:
  BatchProgress(ProgressCallback progress, ProgressStage stage, std::string label, std::uint64_t bytes_total,
                std::uint64_t files_total, const Clock& clock);

  // The unpaced first report: nothing done yet.
  void start();
  // A transfer received (positive) or took back (negative) bytes.
  void add_bytes(std::int64_t delta);
  // A file of the batch is in place.
  void file_done();

 private:
  InstallProgress make(std::uint64_t bytes_done, std::uint64_t files_done,
                       std::chrono::steady_clock::time_point now) const;

  ProgressCallback progress_;
  ProgressStage stage_;
  std::string label_;
  std::uint64_t bytes_total_;
  std::uint64_t files_total_;
  const Clock& clock_;
  std::chrono::steady_clock::time_point started_;

  ByteCounter bytes_;
  std::atomic<std::uint64_t> files_done_ = 0;
  std::mutex report_mutex_;  // held while a paced report goes out
  std::chrono::steady_clock::time_point last_report_;
  bool final_sent_ = false;
};

// The byte reports of one file downloaded alone (the client jar): every change goes out
// at once, with the file as the step's only file.
class SingleFileProgress {
 public:
  SingleFileProgress(ProgressCallback progress, ProgressStage stage, std::string label,
                     std::uint64_t bytes_total);
  void add_bytes(std::int64_t delta);

 private:
  ProgressCallback progress_;
  ProgressStage stage_;
  std::string label_;
  std::uint64_t bytes_total_;
  ByteCounter bytes_;
};

}  // namespace vexa::installer
