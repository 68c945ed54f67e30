#pragma once
// The download of the release file that the check chose, into "updates" of the data
// folder: resumable, checked for size and (when the release lists one) SHA-256, with
// paced progress in the update state, cancellable.
#include <chrono>
#include <cstdint>

#include "launcher_updater/updater.h"
#include "service_state/progress_pacer.h"

namespace vexa::launcher_updater {

// Fails only when no file or version is known or the file's name is refused; every
// outcome of the transfer itself is told by the state it answers: "downloaded",
// "available" after a cancellation, or "error". While a download runs it answers the
// state unchanged.
Result<LauncherUpdateState> download_update(UpdaterState& updater);

// Asks the running download to stop; nothing happens when none runs.
void cancel_update_download(UpdaterState& updater);

// The progress of one download as the page sees it: at once for the first report,
// then at most every 120 ms, and always when the count reaches the total; the speed
// is measured over windows of at least 400 ms.
class ProgressTally {
 public:
  ProgressTally(UpdaterState& updater, std::uint64_t total);
  // A signed change of the byte count as the download routine reports it.
  void report(std::int64_t delta);

 private:
  UpdaterState& updater_;
  std::uint64_t total_;
  ProgressPacer pacer_;
};

}  // namespace vexa::launcher_updater
