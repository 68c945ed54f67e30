/*
 * Turns installer steps into InstallProgress reports handed to the caller's callback through
 * send_progress: a one-off announcement with nothing done yet, and a per-file byte counter whose
 * every change is sent at once.
 */
#include "minecraft_installer/progress.h"

#include <algorithm>

namespace vexa::installer {

void report_install_progress(const ProgressCallback& progress, ProgressStage stage, std::string label,
                             std::uint64_t bytes_total, std::uint64_t files_done, std::uint64_t files_total) {
  send_progress(progress, InstallProgress{.stage = stage,
                                          .label = std::move(label),
                                          .bytes_done = 0,
                                          .bytes_total = bytes_total,
                                          .files_done = files_done,
                                          .files_total = files_total,
                                          .speed = 0});
}

SingleFileProgress::SingleFileProgress(ProgressCallback progress, ProgressStage stage, std::string label,
                                       std::uint64_t bytes_total)
    : progress_(std::move(progress)), stage_(stage), label_(std::move(label)), bytes_total_(bytes_total) {}

void SingleFileProgress::add_bytes(std::int64_t delta) {
  if (delta >= 0) {
    bytes_ += static_cast<std::uint64_t>(delta);
  } else {
    // The negation is written as -(delta + 1) + 1 so that even the smallest int64 does not
    // overflow, and min keeps the count from going below zero; e.g. bytes_ 100 and delta -150 give
    // min(100, 150) = 100, leaving 0.
    bytes_ -= std::min(bytes_, static_cast<std::uint64_t>(-(delta + 1)) + 1);
  }
  send_progress(
      progress_,
      InstallProgress{
          .stage = stage_, .label = label_, .bytes_done = bytes_, .bytes_total = bytes_total_, .files_total = 1});
}

}  // namespace vexa::installer
