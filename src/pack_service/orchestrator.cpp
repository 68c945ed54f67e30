/*
 * ensure_pack_ready puts its inputs and what it found at the start (catalogue entry, settings,
 * instance folder, a working copy of the view) into one Run, which the quick path and the full
 * path then change and hand back as a PreparedPack. The quick path asks only for the pack
 * description and falls back to the full path when the versions differ. The full path fetches the
 * verified manifest, checks the files, stops on unanswered conflicts and updates only when needed.
 * Both paths end by preparing the runtime and writing the local description. install_pack and
 * check_pack hold an operation guard and publish the final view, going back to the view from
 * before the run when they fail.
 */
#include "pack_service/orchestrator.h"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "catalog_service/catalog_state.h"
#include "catalog_service/local_meta.h"
#include "catalog_service/pack_descriptions.h"
#include "catalog_service/pack_server.h"
#include "java_manager/java_selection.h"
#include "log/logger.h"
#include "pack_service/pack_state.h"
#include "pack_updater/apply.h"
#include "pack_updater/file_check.h"
#include "pack_updater/state_file.h"
#include "service_state/operation_context.h"
#include "storage/settings.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;
using catalog::PackStatus;

constexpr std::string_view kScope = "launcher";

// These two codes mean the repository could not be reached, as opposed to a refused or invalid
// answer; only these let a "play" fall back to the installed files.
bool repository_unreachable(const UserError& err) {
  return err.code == ErrorCode::offline || err.code == ErrorCode::github_unavailable;
}

// Runs `fn` with the catalogue state while holding the catalogue lock.
template <class Fn>
auto with_catalog(const LauncherService& service, Fn&& fn) {
  // The guard stays alive until fn returns, so fn always works under the lock; publish_pack_state
  // and find_pack_view take this lock too, so fn calls neither.
  auto catalog = service.catalog->lock();
  return std::forward<Fn>(fn)(*catalog);
}

void report_step(const LauncherService& service, std::string_view pack_key, std::string_view operation,
                 std::string label) {
  // Each step report builds a fresh operation context and goes out as a "check" stage with the
  // given label.
  send_progress_event(init_operation_context(service, std::string(pack_key), std::string(operation)),
                      InstallProgress{.stage = ProgressStage::check, .label = std::move(label)});
}

// One run of ensure_pack_ready: what it was asked and what it found at the start.
struct Run {
  // The service, resolutions and token are references borrowed from ensure_pack_ready's caller, so
  // a Run never outlives that call.
  const LauncherService& service;
  std::string key;
  std::string operation;
  const pack::Resolutions& resolutions;
  const CancelToken& token;
  bool force_full_verify;
  // The entry as found at the start: its view's status picks the path, while the view field below
  // is the working copy this run changes and publishes.
  catalog::CatalogIndexEntry entry;
  storage::Settings settings;
  fs::path instance;
  catalog::PackView view;

  bool full_verify() const { return force_full_verify || settings.full_verify_on_launch; }

  // The pack's own Java when the player chose one for it, else the launcher's setting.
  std::optional<java::JavaOverride> java_override() const {
    // Example: a pack override that sets only memory and no java_path falls through to the
    // launcher's java_path, so a per-pack entry does not hide the global Java choice.
    if (auto it = settings.pack_overrides.find(key); it != settings.pack_overrides.end() && it->second.java_path)
      return java::JavaOverride{*it->second.java_path, java::JavaChosenIn::pack};
    if (settings.java_path) return java::JavaOverride{*settings.java_path, java::JavaChosenIn::launcher};
    return std::nullopt;
  }

  Result<installer::PreparedRuntime> prepare_runtime(const catalog::ManifestJson& manifest, bool full) const {
    // Runtime progress is reported under this run's pack key and operation, and the run's token
    // cancels the preparation.
    const installer::InstallServices services{
        .client = *service.http,
        .logger = *service.logger,
        .token = token,
        .progress = progress_callback(new_progress_context(service, key, operation)),
    };
    return installer::ensure_runtime(fs::path(settings.install_dir), instance, java_override(), manifest, full,
                                     services);
  }

  void write_local_description(const catalog::PackInfoJson& info) const {
    // The source reference is copied from the catalogue entry, then given the pack id and news
    // path from the freshly read description.
    catalog::PackSourceRef source = entry.source;
    source.pack_id = info.id;
    source.news_path = info.news;
    // The instance still plays without it; the catalogue reads the repository again.
    (void)catalog::write_local_pack_meta(instance, catalog::LocalPackMeta{.schema_version = 1,
                                                                          .pack_key = key,
                                                                          .source_ref = std::move(source),
                                                                          .pack_info = info,
                                                                          .cover_data_url = view.cover_data_url});
  }
};

// The installed version and the instance's copy of the manifest it came from, when
// both are there: what the quick path and an offline launch run on.
struct Installed {
  std::string version;
  catalog::ManifestJson manifest;
};

// Both the installed-version record in the installation folder and the manifest cached in the
// instance must be present; if either is missing, the quick and offline paths cannot run.
std::optional<Installed> installed_pack(const Run& run) {
  auto version = catalog::read_installed_version(fs::path(run.settings.install_dir), run.key);
  if (!version) return std::nullopt;
  auto manifest = pack::read_cached_manifest(run.instance);
  if (!manifest) return std::nullopt;
  return Installed{std::move(*version), std::move(*manifest)};
}

// The runtime is prepared from the cached manifest without full verification, and the catalogue
// entry's pack info is used as it stands; the offline warning replaces any earlier warnings on the
// view.
Result<PreparedPack> launch_offline(Run& run, Installed installed) {
  run.service.logger->log_warn(kScope, fmt::format("Офлайн-запуск {} (GitHub недоступен)", run.key));
  auto runtime = run.prepare_runtime(installed.manifest, false);
  if (!runtime) return fail(runtime.error());
  run.view.status = PackStatus::ready;
  run.view.warnings = {std::string(kOfflineLaunchWarning)};
  return PreparedPack{std::move(*runtime), std::move(run.view), run.entry.info, std::move(installed.manifest),
                      run.instance};
}

// "play" of an installed pack whose version is still the repository's: no file check.
// None sends the run down the full path.
std::optional<Result<PreparedPack>> quick_path(Run& run) {
  auto installed = installed_pack(run);
  if (!installed) return std::nullopt;
  // Only the pack description is requested here, not the manifest, so an unchanged pack costs one
  // request.
  auto info = with_catalog(run.service, [&](catalog::CatalogState& state) {
    return catalog::fetch_pack_info(*state.http, run.entry.source, run.token);
  });
  if (!info) {
    // Any other fetch failure ends the run with that error rather than trying the full path.
    if (repository_unreachable(info.error())) return launch_offline(run, std::move(*installed));
    return fail(info.error());
  }
  // Any difference in the versions, newer or older, hands the run to the full path; for example,
  // installed 1.2 against the repository's 1.3 leads to an update.
  if (info->version != installed->version) {
    run.service.logger->log_info(kScope, fmt::format("Обнаружен новый релиз {}: v{} -> v{}, начинаем обновление",
                                                     run.key, installed->version, info->version));
    return std::nullopt;
  }
  run.service.logger->log_info(
      kScope, fmt::format("Сборка {} (v{}) соответствует последнему релизу — пропускаем скачивание файлов", run.key,
                          installed->version));
  // Staging left from the already installed version is cleared, as the full path does when no
  // update is needed.
  pack::remove_committed_staging(run.instance, installed->version);
  auto runtime = run.prepare_runtime(installed->manifest, run.force_full_verify);
  if (!runtime) return fail(runtime.error());
  // The server is chosen in this order: the instance's servers.dat, then the description's server
  // if filter_community_server keeps it, then server_preset_for_pack for the pack id. The result
  // replaces info->server, so the launch and the local description agree.
  std::optional<catalog::ServerRef> server = catalog::read_instance_servers_dat(run.instance);
  if (!server) server = catalog::filter_community_server(info->server);
  if (!server) server = catalog::server_preset_for_pack(info->id);
  info->server = server;
  run.write_local_description(*info);
  run.view.version = info->version;
  run.view.name = info->name;
  run.view.summary = info->summary;
  run.view.description = info->description;
  run.view.server = std::move(server);
  run.view.installed_version = std::move(installed->version);
  // No file check ran, so conflicts from an earlier run are cleared rather than shown again.
  run.view.conflicts.clear();
  run.view.status = PackStatus::ready;
  return PreparedPack{std::move(*runtime), std::move(run.view), std::move(*info), std::move(installed->manifest),
                      run.instance};
}

// unresolved is the number of conflicting files still without an answer, and it appears in the
// message.
UserError conflict_error(std::size_t unresolved) {
  return with_hint(
      user_error(ErrorCode::conflict, "Требуется решение по изменённым файлам",
                 fmt::format("Обнаружены изменённые файлы ({}). Выберите действие для каждого файла.", unresolved)),
      "Отметьте «Заменить версией из сборки (с бэкапом)» или «Оставить мою версию».");
}

// Whether an update must run: files to fetch, delete or decide on, or records that do
// not name the manifest's version.
bool update_needed(const pack::PackCheckResult& result, const fs::path& instance,
                   const catalog::ManifestJson& manifest) {
  // An update is needed even when no file has to be fetched if state.json is missing, cannot be
  // read, or names another version. Example: every file matches, but the state says 1.2 and the
  // manifest says 1.3.
  if (!result.downloads.empty() || !result.deletions.empty() || !result.conflicts.empty()) return true;
  auto state = pack::read_pack_state(instance);
  return !state || state->version != manifest.version;
}

Result<PreparedPack> full_path(Run& run) {
  // The description arrives together with the manifest, which is verified before use; the lock is
  // held only for this request.
  auto fetched = with_catalog(run.service, [&](catalog::CatalogState& state) {
    return catalog::fetch_verified_manifest(*state.http, run.entry.source, run.token);
  });
  if (!fetched) {
    // Only "play" may fall back to the installed files; an "install" whose repository cannot be
    // reached fails with the fetch error.
    if (run.operation == "play" && repository_unreachable(fetched.error())) {
      if (auto installed = installed_pack(run)) return launch_offline(run, std::move(*installed));
    }
    return fail(fetched.error());
  }
  auto& [info, manifest] = *fetched;

  // One operation context serves both the check and the update, so their progress reads as one
  // operation.
  const auto context = init_operation_context(run.service, run.key, run.operation);
  auto result = pack::check_pack_files(context, run.instance, manifest, run.token, run.full_verify());
  if (!result) return fail(result.error());
  // The conflicts are published here with status "conflict", because install_pack and play_pack
  // return a conflict error without publishing anything themselves.
  const auto show_conflicts = [&] {
    run.view.conflicts = result->conflicts;
    run.view.warnings = result->warnings;
    run.view.status = PackStatus::conflict;
    publish_pack_state(run.service, run.view);
  };
  // Nothing is written while any conflict lacks an answer; the error states how many remain.
  if (auto unresolved = pack::unresolved_conflicts(result->conflicts, run.resolutions); !unresolved.empty()) {
    show_conflicts();
    return fail(conflict_error(unresolved.size()));
  }
  // An answer given for an older version may no longer hold: a file kept then may be
  // required now. The page must show the question again, not a download.
  if (auto answered = pack::check_resolutions(result->conflicts, run.resolutions); !answered) {
    show_conflicts();
    return fail(answered.error());
  }
  // The check's warnings are kept on the view whether or not an update follows.
  run.view.warnings = result->warnings;
  if (update_needed(*result, run.instance, manifest)) {
    run.view.status = PackStatus::downloading;
    publish_pack_state(run.service, run.view);
    // The check result is moved into the update and is not read again in this function.
    auto applied = pack::apply_pack_update(context, std::move(*result), *run.service.http, *run.service.logger,
                                           run.instance, manifest, run.resolutions, run.token);
    if (!applied) return fail(applied.error());
  } else {
    pack::remove_committed_staging(run.instance, manifest.version);
  }

  // Here the runtime check follows full_verify(), which includes the settings, unlike the quick
  // path.
  auto runtime = run.prepare_runtime(manifest, run.full_verify());
  if (!runtime) return fail(runtime.error());
  // The server is resolved after any update, against the instance as it now is, and under the lock
  // because it uses the catalogue's HTTP client and data folder.
  info.server = with_catalog(run.service, [&](catalog::CatalogState& state) {
    return catalog::resolve_pack_server(*state.http, state.data_dir, run.entry.source, run.instance, info, run.token);
  });
  run.view.version = info.version;
  run.view.server = info.server;
  run.view.installed_version = manifest.version;
  run.view.conflicts.clear();
  run.view.status = PackStatus::ready;
  run.write_local_description(info);
  return PreparedPack{std::move(*runtime), std::move(run.view), std::move(info), std::move(manifest), run.instance};
}

// An invalid key and an I/O error both count as no state file.
bool state_file_exists(const LauncherService& service, std::string_view pack_key) {
  auto instance = instance_dir(service, pack_key);
  if (!instance) return false;
  std::error_code ec;
  return fs::exists(pack::pack_state_path(*instance), ec);
}

// The view the check finished with, from the fetched description and the comparison.
void refresh_checked_view(catalog::PackView& view, const catalog::PackInfoJson& info,
                          std::optional<catalog::ServerRef> server, std::optional<std::string> installed,
                          const catalog::ManifestJson& manifest, pack::PackCheckResult result) {
  view.name = info.name;
  view.summary = info.summary;
  view.description = info.description;
  view.version = info.version;
  view.minecraft = info.minecraft;
  view.loader = info.loader;
  view.recommended_memory_mb = info.recommended_memory_mb;
  view.min_memory_mb = info.min_memory_mb;
  view.server = std::move(server);
  view.installed_version = std::move(installed);
  view.conflicts = std::move(result.conflicts);
  view.warnings = std::move(result.warnings);
  // Status precedence is conflicts, then not installed, then update available (another version, or
  // any file to fetch or delete), then ready. Example: installed 1.3, manifest 1.3 and one missing
  // file give update_available.
  if (!view.conflicts.empty()) {
    view.status = PackStatus::conflict;
  } else if (!view.installed_version) {
    view.status = PackStatus::not_installed;
  } else if (*view.installed_version != manifest.version || !result.downloads.empty() || !result.deletions.empty()) {
    view.status = PackStatus::update_available;
  } else {
    view.status = PackStatus::ready;
  }
}

}  // namespace

Result<PreparedPack> ensure_pack_ready(const LauncherService& service, std::string_view pack_key,
                                       std::string_view operation, const pack::Resolutions& resolutions,
                                       const CancelToken& token, bool force_full_verify) {
  // Each lookup fails with its own error before anything is published, so a bad key leaves the
  // pack's shown state untouched.
  auto entry = find_pack_view(service, pack_key);
  if (!entry) return fail(entry.error());
  auto settings = current_settings(service);
  auto instance = instance_dir(service, pack_key);
  if (!instance) return fail(instance.error());

  Run run{service,           std::string(pack_key), std::string(operation), resolutions,          token,
          force_full_verify, std::move(*entry),     std::move(settings),    std::move(*instance), {}};
  // The working view starts from the catalogue's view with the previous error cleared, and
  // "checking" is published before any network request.
  run.view = run.entry.view;
  run.view.status = PackStatus::checking;
  run.view.last_error.reset();
  publish_pack_state(service, run.view);
  report_step(service, pack_key, operation, "Проверка наличия новой версии сборки...");

  // The status is read from the entry, because the working view has just been set to "checking".
  const PackStatus found = run.entry.view.status;
  // The quick path needs a "play" with no conflict answers, no full verification, and a pack not
  // already known to be outdated or in conflict. When the quick path returns nothing, the full
  // path runs with the same Run.
  if (operation == "play" && resolutions.empty() && !run.full_verify() && found != PackStatus::update_available &&
      found != PackStatus::conflict) {
    if (auto quick = quick_path(run)) return std::move(*quick);
  }
  return full_path(run);
}

Result<catalog::PackView> install_pack(const LauncherService& service, const std::string& pack_key,
                                       const pack::Resolutions& resolutions) {
  // The guard is held until the function returns, so the pack stays registered as busy through the
  // install and its final publication.
  auto guard = begin_operation(service, pack_key);
  if (!guard) return fail(guard.error());
  auto entry = find_pack_view(service, pack_key);
  if (!entry) return fail(entry.error());
  // A failed install falls back to the view from before the run, because the working view may
  // already read "checking" or "downloading".
  catalog::PackView previous = std::move(entry->view);

  auto ready = ensure_pack_ready(service, pack_key, "install", resolutions, guard->token(), false);
  if (ready) {
    // ensure_pack_ready leaves its "ready" view unpublished, so it is published here.
    publish_pack_state(service, ready->view);
    return std::move(ready->view);
  }
  const UserError& err = ready.error();
  if (err.code == ErrorCode::conflict) return fail(err);  // published as "conflict" already
  if (err.code == ErrorCode::cancelled) {
    // A cancelled install carries no error. With a state.json on disk the pack shows
    // update_available, without one not_installed.
    previous.status = state_file_exists(service, pack_key) ? PackStatus::update_available : PackStatus::not_installed;
  } else {
    previous.status = PackStatus::error;
    previous.last_error = err;
  }
  publish_pack_state(service, previous);
  return fail(err);
}

Result<catalog::PackView> check_pack(const LauncherService& service, const std::string& pack_key) {
  auto guard = begin_operation(service, pack_key);
  if (!guard) return fail(guard.error());
  auto entry = find_pack_view(service, pack_key);
  if (!entry) return fail(entry.error());
  const auto settings = current_settings(service);
  auto instance = instance_dir(service, pack_key);
  if (!instance) return fail(instance.error());
  const fs::path install_dir(settings.install_dir);
  const CancelToken& token = guard->token();

  catalog::PackView view = entry->view;
  view.status = PackStatus::checking;
  view.last_error.reset();
  publish_pack_state(service, view);
  report_step(service, pack_key, "check", "Загрузка описания сборки...");

  std::optional<catalog::ServerRef> server;
  // The manifest and the server are fetched under one hold of the lock; the server is resolved
  // only once the manifest has arrived.
  auto fetched = with_catalog(service, [&](catalog::CatalogState& state) {
    auto got = catalog::fetch_verified_manifest(*state.http, entry->source, token);
    if (got)
      server = catalog::resolve_pack_server(*state.http, state.data_dir, entry->source, *instance, got->info, token);
    return got;
  });
  // A fetch failure goes through the same handling as a check failure; the check itself never does
  // full verification.
  Result<pack::PackCheckResult> result =
      fetched ? pack::check_pack_files(init_operation_context(service, pack_key, "check"), *instance, fetched->manifest,
                                       token, false)
              : Result<pack::PackCheckResult>(fail(fetched.error()));
  if (!result) {
    const UserError err = result.error();
    // On cancel the status is rebuilt from the installed version alone, so an unfinished check
    // reports no update or conflict.
    if (err.code == ErrorCode::cancelled) {
      view.installed_version = catalog::read_installed_version(install_dir, pack_key);
      view.status = view.installed_version ? PackStatus::ready : PackStatus::not_installed;
    } else {
      view.status = PackStatus::error;
      view.last_error = err;
    }
    publish_pack_state(service, view);
    return fail(err);
  }
  // The installed version is read again from disk rather than taken from the catalogue entry.
  refresh_checked_view(view, fetched->info, std::move(server), catalog::read_installed_version(install_dir, pack_key),
                       fetched->manifest, std::move(*result));
  publish_pack_state(service, view);
  return view;
}

bool cancel_pack_operation(const LauncherService& service, std::string_view pack_key) {
  // This only signals the running operation; that operation sees it through its token and
  // publishes its own end state.
  return service.operations->cancel(pack_key);
}

}  // namespace vexa
