/*
 * play_pack registers the operation, requires a signed-in, unexpired account, and has
 * ensure_pack_ready make the pack ready. Then launch picks the authentication route, writes a name
 * file when names are pinned, fetches the authlib-injector jar and natives, builds the arguments
 * and starts the game. A detached watcher thread waits for the exit and reports it through
 * on_game_status, so the pack stays in the running-games set after the operation guard has ended
 * with the command. heap_budget_mb and chosen_jvm_args choose memory and JVM arguments from the
 * per-pack override, then the launcher settings, then defaults.
 */
#include "pack_service/play.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "auth_config/auth_config.h"
#include "auth_config/endpoint.h"
#include "catalog_service/local_meta.h"
#include "game_launcher/game_process.h"
#include "game_launcher/hosts_file.h"
#include "game_launcher/launch_args.h"
#include "game_launcher/natives.h"
#include "log/logger.h"
#include "pack_service/game_status.h"
#include "pack_service/orchestrator.h"
#include "pack_service/pack_state.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "service_state/operation_context.h"
#include "yggdrasil_auth/auth_store.h"
#include "yggdrasil_auth/authlib_injector.h"
#include "yggdrasil_auth/game_route.h"
#include "yggdrasil_auth/yggdrasil_client.h"

namespace vexa {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSignInHint = "Откройте окно входа в левой нижней панели.";
// Each SRV look-up for the game's name file.
constexpr std::chrono::milliseconds kNameLookupLimit{2000};

// Both refusals carry the same hint; an expired account is refused here, not renewed.
Result<auth::AuthSession> launch_account(const auth::AuthState& state) {
  auto account = auth::find_account(state);
  if (!account) {
    return fail(with_hint(user_error(ErrorCode::no_profile, "Требуется вход в аккаунт",
                                     "Войдите под логином/email и паролем вашего аккаунта перед запуском игры."),
                          std::string(kSignInHint)));
  }
  if (account->expired) {
    return fail(with_hint(user_error(ErrorCode::no_profile, "Сессия аккаунта истекла",
                                     "Войдите повторно с паролем выбранного аккаунта перед запуском игры."),
                          std::string(kSignInHint)));
  }
  return *account;
}

// The pointer points into settings and is valid only while that Settings object lives.
const storage::PackOverride* override_of(const storage::Settings& settings, std::string_view pack_key) {
  auto it = settings.pack_overrides.find(std::string(pack_key));
  return it == settings.pack_overrides.end() ? nullptr : &it->second;
}

bool blank(std::string_view text) { return paths::trim_white_space(text).empty(); }

// Paths handed to the game are made absolute and normalised, then converted to valid UTF-8 text.
std::string path_text(const fs::path& path) { return paths::to_valid_utf8(paths::absolute_normalized(path).native()); }

// The game's name file for a route that pins the server's name to its fallback address:
// the pinned names, then every other name the game needs, as the system resolves them now.
Result<fs::path> write_game_hosts_file(const PreparedPack& prepared, const auth::GameAuthRoute& route) {
  // The system look-ups are made once and serve both the server names and the file entries.
  const auto lookups = game::system_name_lookups(kNameLookupLimit);
  // Names the route looked up come first, followed by the pack server's names when the pack has a
  // server.
  std::vector<std::string> names = route.looked_up;
  if (prepared.pack_info.server) {
    for (auto& name : game::game_server_names(*prepared.pack_info.server, lookups)) names.push_back(std::move(name));
  }
  const fs::path file = prepared.instance_dir / ".vexalauncher" / "hosts";
  if (auto ok = game::write_jvm_hosts_file(file, game::name_file_entries(route.pinned, names, lookups)); !ok)
    return fail(ok.error());
  return file;
}

// Everything after the pack is ready, up to the running game; every failure here leaves
// the pack "error" (the caller publishes it).
Result<catalog::PackView> launch(const LauncherService& service, const std::string& pack_key, PreparedPack prepared,
                                 const auth::AuthSession& account, const auth::AuthConfig& config,
                                 const storage::Settings& settings, const PlayOptions& options,
                                 const CancelToken& token, const platform::ThreadStarter& start_watcher) {
  const auto& runtime = prepared.runtime;
  const std::uint64_t total_mb = service.settings->total_memory_mb();
  // Memory comes from the per-pack override, else the launcher default, else the larger of the
  // machine-based default and the pack's recommendation.
  const std::uint32_t budget = heap_budget_mb(settings, pack_key, total_mb, prepared.pack_info.recommended_memory_mb);
  const auto jvm_args = chosen_jvm_args(settings, pack_key);
  // The command's joinServer wins over the setting; when it is absent, the setting decides.
  const bool join = options.joinServer.value_or(settings.auto_join_server);

  prepared.view.status = catalog::PackStatus::launching;
  publish_pack_state(service, prepared.view);
  send_progress_event(OperationContext{service.sinks, pack_key, "play", false},
                      InstallProgress{.stage = ProgressStage::launch, .label = "Запуск Minecraft..."});
  const auto endpoint = auth::resolve_auth_endpoint(*service.auth_endpoints, config, false);

  // The game sends the access token with every join: it gets a secure way to the server
  // or does not start.
  auto route = auth::game_auth_route(endpoint, runtime.java.major_version);
  // A route failure stops the launch before any file is written or downloaded.
  if (!route) return fail(route.error());
  std::string hosts_file;
  // The name file is written only when the route pins names; otherwise hosts_file stays empty.
  if (!route->pinned.empty()) {
    auto file = write_game_hosts_file(prepared, *route);
    if (!file) return fail(file.error());
    hosts_file = path_text(*file);
  }

  auto jar = auth::ensure_authlib_injector(runtime.shared_root, endpoint, *service.http, *service.logger, token);
  if (!jar) return fail(jar.error());
  auto natives =
      game::prepare_natives(runtime.shared_root, runtime.version_id, runtime.version.libraries, *service.logger);
  if (!natives) return fail(natives.error());

  game::LaunchInputs in{.version = runtime.version};
  in.shared_dir = path_text(runtime.shared_root);
  in.natives_dir = path_text(*natives);
  in.game_dir = path_text(prepared.instance_dir);
  in.injector_jar = path_text(*jar);
  in.yggdrasil_url = route->yggdrasil_url;
  in.hosts_file = hosts_file;
  in.account = {account.username, account.uuid, account.access_token};
  in.heap_budget_mb = budget;
  in.extra_jvm_args = jvm_args;
  in.window = {settings.resolution.width, settings.resolution.height, settings.resolution.fullscreen};
  in.join_server = join;
  in.server = prepared.pack_info.server;
  in.launcher_version = service.version;
  in.total_memory_mb = total_mb;

  game::GameStart start;
  start.java = runtime.java.path;
  start.args = game::build_launch_args(in, platform::host_platform());
  start.game_dir = prepared.instance_dir;
  start.java_major = runtime.java.major_version;
  start.arg_file_folder = catalog::service_dir(prepared.instance_dir);
  // The access token, also part of the account in the inputs, is passed as a secret of the start.
  start.secrets = {account.access_token};

  service.logger->log_info("minecraft", fmt::format("Запуск {} (MC {}, профиль {}, ОЗУ {} МБ)", runtime.version_id,
                                                    runtime.version.clientVersion, account.username, budget));
  service.logger->log_info("minecraft", fmt::format("Java: {}", runtime.java.path));

  // The time is taken before the process starts and handed to the watcher.
  const std::int64_t launch_time = game::launch_time_of(std::chrono::system_clock::now());
  auto game = game::start_game(start, service.logger);
  if (!game) return fail(game.error());

  auto context = new_launch_context(prepared.view, service, pack_key);
  // "started" is queued before the watcher exists, so the exit always reaches the same queue after
  // it.
  on_game_status(context, GameEvent{.pack_key = pack_key, .state = "started"});
  // The watcher outlives the command: the game runs on after Play has answered. Its end
  // is always told, also when the watch itself fails.
  auto watcher = start_watcher([running = *game, context,
                                watch = game::GameWatch{pack_key, prepared.instance_dir, launch_time, service.logger}] {
    // This default exit event is the one reported when watching throws.
    GameEvent exited{.pack_key = watch.pack_key, .state = "exited"};
    try {
      exited = game::watch_game_exit(*running, watch);
    } catch (...) {
      watch.logger->log_error("minecraft", fmt::format("Наблюдение за игрой прервано: {}", platform::escaped_text()));
    }
    on_game_status(context, std::move(exited));
  });
  if (!watcher) {
    // Nobody would see the game end: it is stopped (its last owner goes) rather than
    // left running unwatched, with the pack shown as playing for ever.
    game->reset();
    service.logger->log_error("minecraft",
                              fmt::format("Не удалось запустить наблюдение за игрой: {}", watcher.error().message()));
    // The exit carries the failure too: whichever of the two publications comes last,
    // the pack is left in "error", whose button reads «Повторить».
    const UserError stopped = game::launch_failure(watcher.error().message());
    on_game_status(context, GameEvent{.pack_key = pack_key, .state = "exited", .start_error = stopped});
    return fail(stopped);
  }
  // Detached, the thread keeps running after this returns and holds the context and the game
  // handle.
  watcher->detach();

  // The returned view says "running" but is not published here; the queued "started" publishes it.
  prepared.view.status = catalog::PackStatus::running;
  return prepared.view;
}

}  // namespace

json::ReadResult<PlayOptions> PlayOptions::read_json(const json::Value& v) {
  json::Record r(v, "struct PlayOptions");
  PlayOptions o;
  // Both fields are optional; when absent, play uses no resolutions and follows the join setting.
  r.optional("resolutions", o.resolutions).optional("joinServer", o.joinServer);
  return r.finish(std::move(o));
}

std::uint32_t heap_budget_mb(const storage::Settings& settings, std::string_view pack_key, std::uint64_t total_mb,
                             std::uint32_t recommended_mb) {
  // Example: with no override and no default, if storage::default_memory_mb gives 4096 and the
  // pack recommends 6144, the budget is 6144.
  if (const auto* o = override_of(settings, pack_key); o && o->memory_mb) return *o->memory_mb;
  if (settings.default_memory_mb) return *settings.default_memory_mb;
  return std::max(storage::default_memory_mb(total_mb), recommended_mb);
}

std::optional<std::string> chosen_jvm_args(const storage::Settings& settings, std::string_view pack_key) {
  // A blank per-pack value, such as only spaces, falls through to the launcher's arguments instead
  // of clearing them.
  if (const auto* o = override_of(settings, pack_key); o && o->extra_jvm_args && !blank(*o->extra_jvm_args))
    return *o->extra_jvm_args;
  if (!blank(settings.extra_jvm_args)) return settings.extra_jvm_args;
  return std::nullopt;
}

Result<catalog::PackView> play_pack(const LauncherService& service, const std::string& pack_key,
                                    const PlayOptions& options, const platform::ThreadStarter& start_watcher) {
  // The guard lasts until play_pack returns; after that the running-games set keeps other
  // operations off the pack.
  auto guard = begin_operation(service, pack_key);
  if (!guard) return fail(guard.error());

  const auth::AuthConfig config = auth::load_auth_config(service.data_dir);
  // The account is checked before the pack is looked up, so a missing sign-in fails with no pack
  // state published.
  auto state = auth::check_active_session(*service.auth_store, *service.auth_endpoints, config);
  if (!state) return fail(state.error());
  auto account = launch_account(*state);
  if (!account) return fail(account.error());

  auto entry = find_pack_view(service, pack_key);
  if (!entry) return fail(entry.error());
  // A failed preparation falls back to this view from before the run.
  catalog::PackView before = entry->view;

  auto prepared = ensure_pack_ready(service, pack_key, "play", options.resolutions.value_or(pack::Resolutions{}),
                                    guard->token(), false);
  if (!prepared) {
    const UserError& error = prepared.error();
    if (error.code == ErrorCode::conflict) return fail(error);
    // A cancelled play publishes the earlier view unchanged, status and error included.
    if (error.code != ErrorCode::cancelled) {
      before.status = catalog::PackStatus::error;
      before.last_error = error;
    }
    publish_pack_state(service, before);
    return fail(error);
  }

  const storage::Settings settings = current_settings(service);
  // A copy is taken because launch consumes prepared; a launch failure is published on this copy
  // with status "error".
  catalog::PackView failed = prepared->view;
  auto running = launch(service, pack_key, std::move(*prepared), *account, config, settings, options, guard->token(),
                        start_watcher);
  if (!running) {
    failed.status = catalog::PackStatus::error;
    failed.last_error = running.error();
    publish_pack_state(service, failed);
  }
  return running;
}

}  // namespace vexa
