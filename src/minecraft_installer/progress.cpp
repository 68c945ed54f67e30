#include "minecraft_installer/progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vexa::installer {

using namespace std::chrono_literals;

namespace {

// The first report of a batch is never held back.
constexpr auto kHeadStart = 200ms;
constexpr auto kByteInterval = 90ms;
constexpr auto kFileInterval = 75ms;
constexpr double kMinSpeedWindow = 0.2;

}  // namespace

std::string describe(const InstallProgress& r) {
  return fmt::format("{} «{}» {}/{} B, {}/{} files, {} B/s", progress_stage_text(r.stage), r.label, r.bytes_done,
                     r.bytes_total, r.files_done, r.files_total, r.speed);
}

ProgressCallback::ProgressCallback(std::function<void(InstallProgress)> fn)
    : fn_(fn ? std::make_shared<const std::function<void(InstallProgress)>>(std::move(fn)) : nullptr) {}

void ProgressCallback::operator()(InstallProgress report) const {
  if (fn_) (*fn_)(std::move(report));
}

void report_install_progress(const ProgressCallback& progress, ProgressStage stage, std::string label,
                             std::uint64_t bytes_total, std::uint64_t files_done, std::uint64_t files_total) {
  progress(InstallProgress{.stage = stage,
                           .label = std::move(label),
                           .bytes_done = 0,
                           .bytes_total = bytes_total,
                           .files_done = files_done,
                           .files_total = files_total,
                           .speed = 0});
}

ProgressEvent to_progress_event(const InstallProgress& report, const std::string& pack_key,
                                const std::string& operation, bool cancellable) {
  return ProgressEvent{.pack_key = pack_key,
                       .operation = operation,
                       .stage = report.stage,
                       .label = report.label,
                       .bytes_done = report.bytes_done,
                       .bytes_total = report.bytes_total,
                       .files_done = report.files_done,
                       .files_total = report.files_total,
                       .speed = report.speed,
                       .cancellable = cancellable};
}

ProgressCallback progress_to_sink(std::shared_ptr<const ProgressSink> sink, std::string pack_key,
                                  std::string operation, bool cancellable) {
  return ProgressCallback([sink = std::move(sink), pack_key = std::move(pack_key), operation = std::move(operation),
                           cancellable](InstallProgress report) {
    if (sink) emit_progress(*sink, to_progress_event(report, pack_key, operation, cancellable));
  });
}

std::uint64_t ByteCounter::apply(std::int64_t delta) {
  std::lock_guard lock(mutex_);
  if (delta >= 0) {
    const auto add = static_cast<std::uint64_t>(delta);
    value_ = add > std::numeric_limits<std::uint64_t>::max() - value_ ? std::numeric_limits<std::uint64_t>::max()
                                                                        : value_ + add;
  } else {
    // -(INT64_MIN) does not fit an int64: take the magnitude as unsigned.
    const std::uint64_t take = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    value_ -= std::min(take, value_);
  }
  return value_;
}

std::uint64_t ByteCounter::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

std::uint64_t transfer_speed(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
  const double seconds = std::max(kMinSpeedWindow, std::chrono::duration<double>(elapsed).count());
  const double speed = static_cast<double>(bytes) / seconds;
  if (!(speed > 0)) return 0;  // also a quotient that is not a number
  if (speed >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(speed);
}

BatchProgress::BatchProgress(ProgressCallback progress, ProgressStage stage, std::string label,
                             std::uint64_t bytes_total, std::uint64_t files_total, const Clock& clock)
    : progress_(std::move(progress)),
      stage_(stage),
      label_(std::move(label)),
      bytes_total_(bytes_total),
      files_total_(files_total),
      clock_(clock),
      started_(clock.now()),
      last_report_(started_ - kHeadStart) {}

InstallProgress BatchProgress::make(std::uint64_t bytes_done, std::uint64_t files_done,
                                    std::chrono::steady_clock::time_point now) const {
  return InstallProgress{.stage = stage_,
                         .label = label_,
                         .bytes_done = bytes_done,
                         .bytes_total = bytes_total_,
                         .files_done = files_done,
                         .files_total = files_total_,
                         .speed = transfer_speed(bytes_done, now - started_)};
}

void BatchProgress::start() {
  progress_(InstallProgress{.stage = stage_, .label = label_, .bytes_total = bytes_total_, .files_total = files_total_});
}

void BatchProgress::add_bytes(std::int64_t delta) {
  const std::uint64_t bytes = bytes_.apply(delta);
  if (bytes_total_ == 0) return;
  std::unique_lock lock(report_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto now = clock_.now();
  if (now - last_report_ < kByteInterval) return;
  last_report_ = now;
  progress_(make(bytes, files_done_.load(), now));
}

void BatchProgress::file_done() {
  files_done_.fetch_add(1);
  std::lock_guard lock(report_mutex_);
  // Read under the lock: reports of one batch never go backwards.
  const std::uint64_t files = files_done_.load();
  if (final_sent_) return;
  const auto now = clock_.now();
  if (files == files_total_) {
    final_sent_ = true;
  } else if (now - last_report_ < kFileInterval) {
    return;
  }
  last_report_ = now;
  progress_(make(bytes_.value(), files, now));
}

SingleFileProgress::SingleFileProgress(ProgressCallback progress, ProgressStage stage, std::string label,
                                       std::uint64_t bytes_total)
    : progress_(std::move(progress)), stage_(stage), label_(std::move(label)), bytes_total_(bytes_total) {}

void SingleFileProgress::add_bytes(std::int64_t delta) {
  const std::uint64_t bytes = bytes_.apply(delta);
  progress_(InstallProgress{
      .stage = stage_, .label = label_, .bytes_done = bytes, .bytes_total = bytes_total_, .files_total = 1});
}

}  // namespace vexa::installer
