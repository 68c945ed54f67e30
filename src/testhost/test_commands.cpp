#include "testhost/test_commands.h"

namespace vexa::testhost {

void register_test_commands(Dispatcher& dispatcher) {
  dispatcher.add("__test_emit", [](const CommandCall& c) -> Reply {
    auto event = c.required<std::string>("event");
    if (!event) return event.error();
    auto& sinks = *c.state().service.sinks;
    if (*event == "pack:progress") {
      emit_progress(sinks.progress, ProgressEvent{.pack_key = "stand-in",
                                                  .operation = "install",
                                                  .stage = ProgressStage::download,
                                                  .label = "Загрузка файлов сборки",
                                                  .bytes_done = 512,
                                                  .bytes_total = 2048,
                                                  .files_done = 1,
                                                  .files_total = 4,
                                                  .speed = 1024,
                                                  .cancellable = true});
    } else if (*event == "pack:state") {
      sinks.pack_state.emit(PackStateEvent{
          .pack_key = "stand-in",
          .status = catalog::PackStatus::conflict,
          .installed_version = "1.0.0",
          .last_error = std::nullopt,
          .conflicts = {{"config/a.toml", catalog::ConflictKind::modified, true}},
          .warnings = {"В папке mods есть файлы, которых нет в сборке"}});
    } else if (*event == "game:event") {
      sinks.game.emit(GameEvent{.pack_key = "stand-in", .state = "exited", .exit_code = 1});
    } else if (*event == "launcherUpdate:state") {
      sinks.launcher_update.emit(LauncherUpdateState{.phase = UpdatePhase::available,
                                                     .current_version = "0.4.5",
                                                     .latest_version = "0.5.0",
                                                     .install_mode = InstallMode::portable});
    } else {
      return ResultDto::failure(user_error(ErrorCode::unknown, "Неизвестное событие", *event));
    }
    return ResultDto::success(nullptr);
  });
}

}  // namespace vexa::testhost
