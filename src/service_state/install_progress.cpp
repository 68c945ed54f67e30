#include "service_state/install_progress.h"

namespace vexa {

ProgressCallback progress_callback(std::function<void(InstallProgress)> fn) {
  if (!fn) return nullptr;
  return std::make_shared<const std::function<void(InstallProgress)>>(std::move(fn));
}

void send_progress(const ProgressCallback& progress, InstallProgress report) {
  if (progress) (*progress)(std::move(report));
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
  return progress_callback([sink = std::move(sink), pack_key = std::move(pack_key), operation = std::move(operation),
                            cancellable](InstallProgress report) {
    if (sink) emit_progress(*sink, to_progress_event(report, pack_key, operation, cancellable));
  });
}

}  // namespace vexa
