#pragma once
// What a running pack operation reports its progress through: the pack, the operation
// and the service's event sinks. Every "pack:progress" event of a pack operation is
// made here, from the context and one InstallProgress report.
#include <memory>
#include <string>

#include "service_state/install_progress.h"
#include "service_state/launcher_service.h"

namespace vexa {

struct OperationContext {
  std::shared_ptr<EventSinks> sinks;  // the service's slots; the progress sink is used
  std::string pack_key;
  std::string operation;  // "check", "install" or "play"
  bool cancellable = true;
};

OperationContext init_operation_context(const LauncherService& service, std::string pack_key, std::string operation);
// The same context shared, for work that keeps it (the installers' progress callback).
std::shared_ptr<const OperationContext> new_progress_context(const LauncherService& service, std::string pack_key,
                                                             std::string operation);

// The report as a "pack:progress" event of the context's operation; dropped when no
// callable is installed. Never fails.
void send_progress_event(const OperationContext& context, const InstallProgress& report);

// A progress callback that sends each report through the shared context.
ProgressCallback progress_callback(std::shared_ptr<const OperationContext> context);

}  // namespace vexa
