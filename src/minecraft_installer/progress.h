#pragma once
// How the installers report. They do not know which pack or operation they work for:
// each report is a plain InstallProgress handed to the caller's ProgressCallback
// (service_state/install_progress.h), which a pack operation turns into its
// "pack:progress" event (the callback of its OperationContext). Batches of downloads pace
// their reports with BatchProgress (service_state/batch_progress.h).
#include <cstdint>
#include <string>

#include "service_state/install_progress.h"

namespace vexa::installer {

// One unpaced announcement of a step: nothing done yet, no speed.
void report_install_progress(const ProgressCallback& progress, ProgressStage stage, std::string label,
                             std::uint64_t bytes_total, std::uint64_t files_done, std::uint64_t files_total);

// The byte reports of one file downloaded on its own (the client jar): every change goes
// out at once, with the file as the step's only file; bytes taken back never bring the
// count below zero.
class SingleFileProgress {
 public:
  SingleFileProgress(ProgressCallback progress, ProgressStage stage, std::string label, std::uint64_t bytes_total);
  void add_bytes(std::int64_t delta);

 private:
  ProgressCallback progress_;
  ProgressStage stage_;
  std::string label_;
  std::uint64_t bytes_total_;
  std::uint64_t bytes_ = 0;
};

}  // namespace vexa::installer
