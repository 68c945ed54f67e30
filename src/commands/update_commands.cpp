/*
 * Registers the launcher's self-update commands; each is a function of the call alone, run inside
 * the guard. State, check and download answer the updater's state as written for the page. Check
 * and download are also handed the service's running operations and games. Cancel and install
 * answer null or an error. The release page command opens, in the browser, the address chosen from
 * the current state.
 */
#include <fmt/format.h>

#include "commands/commands.h"
#include "launcher_updater/chain.h"
#include "launcher_updater/download.h"
#include "launcher_updater/install.h"

namespace vexa::commands {

namespace {

namespace lu = launcher_updater;

// Bundles references to the service's operations and running games; both pointers are dereferenced
// and must be set.
lu::RunningWork running_work(const LauncherService& service) { return {*service.operations, *service.running_games}; }

ResultDto open_release_page(const CommandCall& call) {
  // The address is chosen from a single snapshot of the update state, taken here.
  const std::string url = lu::release_page_to_open(lu::update_state_snapshot(*call.state().updater));
  // A false from open_url becomes an error whose detail names the address.
  if (!call.app().open_url(url)) {
    return ResultDto::failure(user_error(ErrorCode::unknown, "Не удалось открыть браузер",
                                         fmt::format("Системе не удалось открыть адрес {}.", url)));
  }
  return ResultDto::success();
}

// Every update command reads no argument and answers after the caller guard.
void add(Dispatcher& d, std::string name, ResultDto (*work)(const CommandCall&)) {
  // The plain function pointer is copied into the handler; the captureless lambdas below convert
  // to it.
  d.add(std::move(name), [work](const CommandCall& c) -> Reply { return c.guarded([&] { return work(c); }); });
}

}  // namespace

void register_update_commands(Dispatcher& d) {
  add(d, "launcher_update_get_state", [](const CommandCall& c) {
    return ResultDto::success(serialize_update_state(lu::update_state_snapshot(*c.state().updater)));
  });
  add(d, "launcher_update_check", [](const CommandCall& c) {
    return ResultDto::success(
        serialize_update_state(lu::run_update_check(*c.state().updater, running_work(c.state().service))));
  });
  add(d, "launcher_update_download", [](const CommandCall& c) {
    return into_result_dto(lu::run_update_download(*c.state().updater, running_work(c.state().service)),
                           serialize_update_state);
  });
  add(d, "launcher_update_cancel_download", [](const CommandCall& c) {
    // Answers ok unconditionally; nothing from cancel_update_download is looked at.
    lu::cancel_update_download(*c.state().updater);
    return ResultDto::success();
  });
  // The page's explicit request installs at once, whatever runs.
  add(d, "launcher_update_install",
      [](const CommandCall& c) { return into_result_dto(lu::install_update(*c.state().updater)); });
  add(d, "launcher_update_open_release_page", open_release_page);
}

}  // namespace vexa::commands
