#include "lib/shutdown.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "fsutil/temp_folders.h"
#include "launcher_updater/updater.h"
#include "log/logger.h"

namespace vexa {

bool finish_running_work(const AppState& state, const TaskExecutor& executor, std::chrono::milliseconds limit) {
  const auto& service = state.service;
  const auto until = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
  };
  std::vector<std::string> cancelled;
  if (service.operations) cancelled = service.operations->cancel_all();
  if (state.updater) state.updater->cancel_download();
  if (!cancelled.empty() && service.logger)
    service.logger->log_info("app", fmt::format("Выход: отменены операции {}", fmt::join(cancelled, ", ")));

  const bool operations_ended = !service.operations || service.operations->wait_until_empty(left());
  const bool tasks_ended = executor.wait_idle_for(left());
  const bool ended = operations_ended && tasks_ended;
  // Nothing writes any more: this process's list of folders with temporary files, kept
  // for a start after a kill of it, goes. Work still running keeps it, as the process
  // may end in its middle.
  if (ended) fsutil::end_temp_folder_list();
  if (service.logger) {
    if (ended) service.logger->log_info("app", "Выход: вся работа завершена");
    else service.logger->log_warn("app", fmt::format("Выход: работа не завершилась за {} мс", limit.count()));
  }
  return ended;
}

}  // namespace vexa
