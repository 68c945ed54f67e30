#include "testhost/test_commands.h"

#include "launcher_service/orchestrator.h"
#include "launcher_service/pack_state.h"

namespace vexa::testhost {

namespace {

// What the launch would start from: the pack made ready for "play", its state not
// published (the launch publishes "launching" next).
ResultDto prepare_play(const LauncherService& service, const std::string& key) {
  auto guard = begin_operation(service, key);
  if (!guard) return ResultDto::failure(guard.error());
  auto ready = ensure_pack_ready(service, key, "play", {}, guard->token(), false);
  if (!ready) return ResultDto::failure(ready.error());
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["view"] = catalog::serialize_pack_view(ready->view);
  j["versionId"] = ready->runtime.version_id;
  j["javaPath"] = ready->runtime.java.path;
  j["manifestVersion"] = ready->manifest.version;
  return ResultDto::success(std::move(j));
}

}  // namespace

void register_test_commands(Dispatcher& dispatcher) {
  dispatcher.add("__test_prepare_play", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    return prepare_play(c.state().service, *key);
  });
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
