/*
 * Builds the context of a pack operation from the service's sinks, and turns each InstallProgress
 * report into a pack:progress event that carries the context's pack, operation and cancellable
 * flag. progress_callback binds a shared context into a ProgressCallback, so work that reports
 * from its own threads keeps the context alive for as long as it holds the callback.
 */
#include "service_state/operation_context.h"

namespace vexa {

OperationContext init_operation_context(const LauncherService& service, std::string pack_key, std::string operation) {
  // A new context is always cancellable, and it shares the service's sinks pointer.
  return OperationContext{service.sinks, std::move(pack_key), std::move(operation), true};
}

std::shared_ptr<const OperationContext> new_progress_context(const LauncherService& service, std::string pack_key,
                                                             std::string operation) {
  return std::make_shared<const OperationContext>(
      init_operation_context(service, std::move(pack_key), std::move(operation)));
}

void send_progress_event(const OperationContext& context, const InstallProgress& report) {
  // A context without sinks drops the report.
  if (!context.sinks) return;
  emit_progress(context.sinks->progress, ProgressEvent{.pack_key = context.pack_key,
                                                       .operation = context.operation,
                                                       .stage = report.stage,
                                                       .label = report.label,
                                                       .bytes_done = report.bytes_done,
                                                       .bytes_total = report.bytes_total,
                                                       .files_done = report.files_done,
                                                       .files_total = report.files_total,
                                                       .speed = report.speed,
                                                       .cancellable = context.cancellable});
}

ProgressCallback progress_callback(std::shared_ptr<const OperationContext> context) {
  // The lambda holds the shared context by value, so the context lives until the last copy of the
  // callback is gone.
  return std::make_shared<const std::function<void(InstallProgress)>>(
      [context = std::move(context)](InstallProgress report) { send_progress_event(*context, report); });
}

}  // namespace vexa
