#pragma once
// One progress report of a long piece of work inside a pack operation (the file check,
// the transfers of an update, the installers), before the operation turns it into a
// "pack:progress" event of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service_state/event_payloads.h"

namespace vexa {

struct InstallProgress {
  ProgressStage stage = ProgressStage::check;
  std::string label{};
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t speed = 0;  // bytes per second; 0 where the report carries none

  bool operator==(const InstallProgress&) const = default;
};

// Where a piece of work hands its reports; thread-safe, callable from any worker.
using ProgressCallback = std::shared_ptr<const std::function<void(InstallProgress)>>;

// A callback around `fn` (none for an empty function). A pack operation's own callback,
// which makes "pack:progress" events, comes from its OperationContext.
ProgressCallback make_progress_callback(std::function<void(InstallProgress)> fn);
// Hands one report to the callback; dropped when there is none.
void send_progress(const ProgressCallback& progress, InstallProgress report);

}  // namespace vexa
