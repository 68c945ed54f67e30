/*
 * Registers the commands that check, install and cancel one pack named by packKey. Check and
 * install answer the pack's view as the page sees it, or its error. Cancel answers whatever
 * cancel_pack_operation returns, as a JSON value.
 */
#include <string>

#include "commands/commands.h"
#include "pack_service/orchestrator.h"

namespace vexa::commands {

namespace {

// Shared by check and install, so both write a pack view the same way.
ResultDto view_answer(const Result<catalog::PackView>& view) {
  return into_result_dto(view, [](const catalog::PackView& v) { return catalog::serialize_pack_view(v); });
}

}  // namespace

void register_pack_commands(Dispatcher& d) {
  d.add("pack_check", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    return c.guarded([&] { return view_answer(check_pack(c.state().service, *key)); });
  });
  d.add("pack_install", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    // Resolutions may be absent, and install then gets an empty set. One that is present but
    // cannot be read fails the call before the guard runs.
    auto resolutions = c.optional<pack::Resolutions>("resolutions");
    if (!resolutions) return resolutions.error();
    return c.guarded(
        [&] { return view_answer(install_pack(c.state().service, *key, resolutions->value_or(pack::Resolutions{}))); });
  });
  d.add("pack_cancel", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    return c.guarded([&] { return ResultDto::success(cancel_pack_operation(c.state().service, *key)); });
  });
}

}  // namespace vexa::commands
