/*
 * Registers the commands that only the test host has and swaps server_ping for one that follows
 * the routes. __test_emit builds a fixed sample payload chosen by a sample name and pushes it
 * through the matching sink of the launcher service, so subscribers see it exactly as a service
 * event. __test_prepare_play runs a launch's pack preparation under an operation guard and reports
 * what it produced, and __test_window reads back the main window's flags. The sample builders
 * depend only on the pack key and the sample name.
 */
#include "testhost/test_commands.h"

#include <memory>

#include "game_launcher/game_process.h"
#include "pack_service/orchestrator.h"
#include "pack_service/pack_state.h"
#include "server_ping/ping.h"
#include "testhost/routed_resolver.h"

namespace vexa::testhost {

namespace {

// What the launch would start from: the pack made ready for "play", its state not
// published (the launch publishes "launching" next).
ResultDto prepare_play(const LauncherService& service, const std::string& key) {
  // The guard is held until return, so the preparation runs as one operation on this pack; when no
  // operation can be begun, its error is the result.
  auto guard = begin_operation(service, key);
  if (!guard) return ResultDto::failure(guard.error());
  auto ready = ensure_pack_ready(service, key, "play", {}, guard->token(), false);
  // Any failure of the preparation becomes a failure result carrying its error.
  if (!ready) return ResultDto::failure(ready.error());
  // Only the fields a test checks are copied: the serialised pack view, the version id, the java
  // path and the manifest version.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["view"] = catalog::serialize_pack_view(ready->view);
  j["versionId"] = ready->runtime.version_id;
  j["javaPath"] = ready->runtime.java.path;
  j["manifestVersion"] = ready->manifest.version;
  return ResultDto::success(std::move(j));
}

using catalog::ConflictKind;
using catalog::PackStatus;

// Pack key used by __test_emit when the call gives no packKey.
const std::string kDefaultPack = "stand-in";

ProgressEvent progress_sample(const std::string& pack, const std::string& sample) {
  // Default sample: 512 of 2048 bytes and 1 of 4 files at speed 1024, cancellable.
  ProgressEvent e{.pack_key = pack,
                  .operation = "install",
                  .stage = ProgressStage::download,
                  .label = "Загрузка файлов сборки",
                  .bytes_done = 512,
                  .bytes_total = 2048,
                  .files_done = 1,
                  .files_total = 4,
                  .speed = 1024,
                  .cancellable = true};
  if (sample == "files") {
    // The byte total is not known yet: only the file counts are.
    e.bytes_done = 0;
    e.bytes_total = 0;
    e.files_done = 3;
    e.files_total = 12;
    e.speed = 0;
  }
  return e;
}

PackStateEvent pack_state_sample(const std::string& pack, const std::string& sample) {
  // Default sample, also used for any unknown sample name: a conflict status with one modified
  // file and one warning.
  PackStateEvent e{.pack_key = pack,
                   .status = PackStatus::conflict,
                   .installed_version = "1.0.0",
                   .last_error = std::nullopt,
                   .conflicts = {{"config/a.toml", ConflictKind::modified, true}},
                   .warnings = {"В папке mods есть файлы, которых нет в сборке"}};
  // Each named variant replaces the status or the conflicts and clears the warnings; "conflicts"
  // keeps the conflict status but lists three conflicts of different kinds.
  if (sample == "conflicts") {
    e.conflicts = {{"config/a.toml", ConflictKind::modified, true},
                   {"mods/core.jar", ConflictKind::untracked, false},
                   {"config/old.toml", ConflictKind::obsolete_modified, true}};
    e.warnings.clear();
  } else if (sample == "ready" || sample == "running") {
    e.status = sample == "ready" ? PackStatus::ready : PackStatus::running;
    e.conflicts.clear();
    e.warnings.clear();
  } else if (sample == "error" || sample == "launch-failed") {
    e.status = PackStatus::error;
    // "error" yields a download failure, and "launch-failed" yields the game's launch failure for
    // the given message.
    e.last_error = sample == "error" ? user_error(ErrorCode::download_failed, "Не удалось скачать файл",
                                                  "Сервер ответил 503 на запрос mods/core.jar.")
                                     : game::launch_failure("Resource temporarily unavailable");
    e.conflicts.clear();
    e.warnings.clear();
  }
  return e;
}

GameEvent game_sample(const std::string& pack, const std::string& sample) {
  // A started event carries no exit code; every other name, unknown ones included, yields an exit
  // with code 1.
  if (sample == "started") return GameEvent{.pack_key = pack, .state = "started"};
  GameEvent e{.pack_key = pack, .state = "exited", .exit_code = 1};
  if (sample == "crash") {
    e.crash_report =
        "---- Minecraft Crash Report ----\n// Who set us up the TNT?\n\n"
        "Description: Unexpected error\n\njava.lang.IllegalStateException: stand-in crash\n"
        "\tat net.minecraft.client.Minecraft.run(Minecraft.java:42)\n";
    // The report path is built from the pack key, so it differs for each pack.
    e.crash_report_path = "/instances/" + pack + "/crash-reports/crash-stand-in-client.txt";
  }
  return e;
}

}  // namespace

void register_test_commands(Dispatcher& dispatcher, const std::vector<std::string>& connect_to) {
  dispatcher.add("__test_prepare_play", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    // Argument errors from required or optional are returned directly as the reply.
    if (!key) return key.error();
    return prepare_play(c.state().service, *key);
  });
  dispatcher.add("__test_window", [](const CommandCall& c) -> Reply {
    auto window = c.app().main_window();
    // With no main window the command answers success with null instead of failing.
    if (!window) return ResultDto::success(nullptr);
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // A failing window query falls back to HeadlessWindow's initial state: visible, not minimized,
    // not maximized.
    j["visible"] = window->is_visible().value_or(true);
    j["minimized"] = window->is_minimized().value_or(false);
    j["maximized"] = window->is_maximized().value_or(false);
    return ResultDto::success(std::move(j));
  });
  dispatcher.add("__test_emit", [](const CommandCall& c) -> Reply {
    auto event = c.required<std::string>("event");
    if (!event) return event.error();
    auto pack_key = c.optional<std::string>("packKey");
    if (!pack_key) return pack_key.error();
    auto sample_name = c.optional<std::string>("sample");
    if (!sample_name) return sample_name.error();
    const std::string pack = pack_key->value_or(kDefaultPack);
    const std::string sample = sample_name->value_or("");
    auto& sinks = *c.state().service.sinks;
    // Each event name goes to its own sink, and progress goes through emit_progress instead of the
    // sink's emit.
    if (*event == "pack:progress") {
      emit_progress(sinks.progress, progress_sample(pack, sample));
    } else if (*event == "pack:state") {
      sinks.pack_state.emit(pack_state_sample(pack, sample));
    } else if (*event == "game:event") {
      sinks.game.emit(game_sample(pack, sample));
    } else if (*event == "launcherUpdate:state") {
      // The update sample is fixed; packKey and sample play no part in it.
      sinks.launcher_update.emit(LauncherUpdateState{.phase = UpdatePhase::available,
                                                     .current_version = "0.4.5",
                                                     .latest_version = "0.5.0",
                                                     .install_mode = InstallMode::portable});
    } else {
      // An unknown event name fails with the name as the error's detail.
      return ResultDto::failure(user_error(ErrorCode::unknown, "Неизвестное событие", *event));
    }
    return ResultDto::success(nullptr);
  });

  // Status pings follow the host's --connect-to routes like its HTTP requests do, so a
  // test's status server stands in for a community server and nothing leaves the machine.
  auto resolver = std::make_shared<const RoutedResolver>(connect_to);
  // The resolver is built once from connect_to and captured by shared pointer, so every ping
  // reuses the same parsed routes; the optional port is passed on as given.
  dispatcher.replace("server_ping", [resolver](const CommandCall& c) -> Reply {
    auto host = c.required<std::string>("host");
    if (!host) return host.error();
    auto port = c.optional<std::uint16_t>("port");
    if (!port) return port.error();
    return c.guarded([&] {
      return ResultDto::success(
          server_ping::to_json(server_ping::server_ping(*host, *port, server_ping::PingOptions{.resolver = resolver})));
    });
  });
}

}  // namespace vexa::testhost
