/*
 * Sends Java installation progress to the caller's optional callback as one InstallProgress of
 * stage java.
 */
#include "java_manager/services.h"

namespace vexa::java {

void report_java_progress(const ProgressCallback& progress, std::string label, std::uint64_t bytes_done,
                          std::uint64_t bytes_total, std::uint64_t files_total) {
  // An empty callback is allowed, and the report is then skipped.
  if (!progress) return;
  (*progress)(InstallProgress{.stage = ProgressStage::java,
                              .label = std::move(label),
                              .bytes_done = bytes_done,
                              .bytes_total = bytes_total,
                              .files_total = files_total});
}

}  // namespace vexa::java
