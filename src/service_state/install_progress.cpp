/*
 * Wraps a function into the shared const progress callback, and sends a report only when a
 * callback exists.
 */
#include "service_state/install_progress.h"

namespace vexa {

ProgressCallback make_progress_callback(std::function<void(InstallProgress)> fn) {
  // An empty function gives a null callback, which send_progress skips.
  if (!fn) return nullptr;
  return std::make_shared<const std::function<void(InstallProgress)>>(std::move(fn));
}

void send_progress(const ProgressCallback& progress, InstallProgress report) {
  if (progress) (*progress)(std::move(report));
}

}  // namespace vexa
