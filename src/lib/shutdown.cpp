#include "lib/shutdown.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "fsutil/temp_folders.h"
#include "game_launcher/argument_files.h"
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
  // Last, once no Play can start another game: a Java still starting is given the rest
  // of its argument file's own time (not this limit) to read it. After "close" there is
  // no window left by then, and a Java that opens its file late still starts its game.
  const bool files_read = !service.argument_files || service.argument_files->settle();
  if (!files_read && service.logger)
    service.logger->log_warn("app", "Выход: Java не прочла файл аргументов игры вовремя, файл удалён");
  const bool work_ended = operations_ended && tasks_ended;
  if (work_ended) {
    // Nothing writes any more: what this process wrote down for a start after a kill of
    // it goes. Work still running keeps it, as the process may end in its middle.
    if (service.argument_files) service.argument_files->end();
    fsutil::end_temp_folder_list();
  }
  const bool ended = work_ended && files_read;
  if (service.logger) {
    if (ended) service.logger->log_info("app", "Выход: вся работа завершена");
    else if (!work_ended)
      service.logger->log_warn("app", fmt::format("Выход: работа не завершилась за {} мс", limit.count()));
  }
  return ended;
}

}  // namespace vexa
