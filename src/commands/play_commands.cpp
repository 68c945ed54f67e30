/*
 * Registers launching a pack and fetching its latest crash report. pack_play reads optional
 * options, using defaults when they are absent, and answers the pack's view from play_pack. The
 * crash report command looks up the pack's instance folder and answers the newest report that
 * find_latest_crash_report returns for it.
 */
#include <string>

#include "commands/commands.h"
#include "game_launcher/crash_report.h"
#include "pack_service/pack_state.h"
#include "pack_service/play.h"

namespace vexa::commands {

void register_play_commands(Dispatcher& d) {
  d.add("pack_play", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    auto options = c.optional<PlayOptions>("options");
    if (!options) return options.error();
    return c.guarded([&] {
      return into_result_dto(play_pack(c.state().service, *key, options->value_or(PlayOptions{})),
                             [](const catalog::PackView& v) { return catalog::serialize_pack_view(v); });
    });
  });
  d.add("pack_latest_crash_report", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    return c.guarded([&] {
      auto dir = instance_dir(c.state().service, *key);
      // A failed folder lookup answers its error without searching for reports.
      if (!dir) return ResultDto::failure(dir.error());
      auto report = game::find_latest_crash_report(*dir, std::nullopt);
      // Having no report is not an error: the answer is then ok with a null value.
      return report ? ResultDto::success(game::to_json(*report)) : ResultDto::success();
    });
  });
}

}  // namespace vexa::commands
