#include "lib/setup.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "auth_config/endpoint.h"
#include "catalog_service/catalog_state.h"
#include "commands/app_config.h"
#include "fsutil/temp_folders.h"
#include "game_launcher/old_argument_files.h"
#include "json/strict.h"
#include "launcher_updater/chain.h"
#include "lib/events.h"
#include "log/logger.h"
#include "platform/data_dir.h"
#include "platform/shared_library.h"
#include "service_state/running_games.h"
#include "storage/profiles.h"
#include "storage/settings.h"
#include "yggdrasil_auth/auth_store.h"

namespace vexa {

std::filesystem::path resolve_data_dir() {
  if (auto dir = platform::data_dir()) return *dir;
  return std::filesystem::path(".") / app_config::kProductName;
}

AppState setup_app(AppHandle& app, TaskExecutor& executor, const SetupOptions& options) {
  AppState state;
  auto& service = state.service;

  service.data_dir = options.data_dir ? *options.data_dir : resolve_data_dir();
  std::error_code ec;
  std::filesystem::create_directories(service.data_dir, ec);  // later file work reports its own errors
  // The folders where this run makes temporary files are listed, so that the next start
  // can sweep what a kill leaves there; this start sweeps those of ended runs (below).
  // The installation folder joins the data folder as soon as the settings name it.
  const auto temp_folder_lists = service.data_dir / "temp-folders";
  fsutil::list_temp_folders_in(temp_folder_lists, {service.data_dir});

  service.logger = std::make_shared<Logger>(RedactionSources::from_environment());
  service.logger->set_log_dir(service.data_dir);
  service.version = std::string(app_config::kVersion);
  service.logger->set_listener([&app](const LogEntry& entry) { emit_log_entry(app, entry); });
  // A library opened late that could not be opened (also before this, on the thread that
  // opens libcurl while the window starts): its file and the loader's words.
  platform::set_library_report([logger = std::weak_ptr<Logger>(service.logger)](const std::string& line) {
    if (auto alive = logger.lock()) alive->log_error("app", line);
  });
  // A record that could not be read is named to the player in words; the log keeps its
  // type name beside them.
  json::set_record_report([logger = std::weak_ptr<Logger>(service.logger)](const std::string& line) {
    if (auto alive = logger.lock()) alive->log_debug("app", line);
  });

  // One client for every request: 20-second connect time-out, redirects followed by
  // the URL policy, never by the client; libcurl's words for a failure go to the log.
  service.http = std::make_shared<const http::HttpClient>(options.network, http::ClientOptions{}, service.logger);

  // The stores are opened empty; each reads its file on first use.
  service.settings = std::make_shared<storage::SettingsStore>(service.data_dir, *service.logger);
  service.profiles = std::make_shared<storage::ProfilesStore>(service.data_dir, *service.logger);

  service.catalog = std::make_shared<catalog::SharedCatalog>(
      catalog::CatalogState{.data_dir = service.data_dir, .http = service.http, .logger = service.logger, .index = {}});
  service.operations = std::make_shared<OperationsMap>();
  service.running_games = std::make_shared<RunningGames>();
  service.auth_store = std::make_shared<auth::AuthStore>(service.data_dir, *service.logger);
  service.auth_endpoints = std::make_shared<auth::AuthEndpointCache>(service.http, service.logger);
  service.sinks = std::make_shared<EventSinks>();
  install_event_senders(app, executor, service, *options.clock);

  launcher_updater::UpdaterConfig updater;
  updater.data_dir = service.data_dir;
  updater.current_version = service.version;
  updater.install = detect_install_mode(options.executable);
  updater.http = service.http;
  updater.logger = service.logger;
  updater.exit_app = [&app] { exit_app(app); };
  updater.listener = std::shared_ptr<const UpdateStateSink>(service.sinks, &service.sinks->launcher_update);
  updater.clock = options.clock;
  updater.process_id = static_cast<int>(::getpid());
  state.updater = std::make_shared<launcher_updater::UpdaterState>(std::move(updater));

  executor.set_escape_report([logger = service.logger](std::string_view what) {
    logger->log_error("app", fmt::format("Фоновая задача прервана исключением: {}", what));
  });
  if (options.start_tasks) {
    // Neither task is needed to run: a refused thread costs the window mode or the
    // automatic update check of this start, which the log tells.
    // The window mode reads the settings anyway: what a killed launcher left behind (the
    // temporary files in the folders it listed), and what an earlier version left of its
    // argument files, goes on the same thread, off the window's way.
    if (!executor.spawn([&app, service, temp_folder_lists] {
          startup_apply_window_mode(app, service);
          const std::filesystem::path install(storage::load_settings(*service.settings).install_dir);
          game::remove_old_argument_files(service.data_dir, install);
          fsutil::sweep_listed_temp_folders(temp_folder_lists, {service.data_dir, install});
        }))
      service.logger->log_error("app", "Не удалось запустить поток настройки окна");
    if (!executor.spawn([service, updater = state.updater] { startup_update_check(service, *updater); }))
      service.logger->log_error("app", "Не удалось запустить поток проверки обновлений");
  }
  return state;
}

void startup_update_check(const LauncherService& service, launcher_updater::UpdaterState& updater) {
  // Nothing cancels the pause: the task runs once per process and ends with its chain.
  (void)updater.clock().sleep_for(new_cancel_token(), std::chrono::milliseconds(1500));
  if (!storage::load_settings(*service.settings).auto_check_launcher_updates) return;
  (void)launcher_updater::run_update_check(updater, {*service.operations, *service.running_games});
}

void startup_apply_window_mode(AppHandle& app, const LauncherService& service) {
  if (!storage::load_settings(*service.settings).resizable_window) return;
  if (auto window = app.main_window()) apply_window_resizable(*window, true);
}

bool apply_after_launch(AppHandle& app, const LauncherService& service, std::string_view state) {
  if (state == "started") {
    const auto action = storage::load_settings(*service.settings).after_launch;
    auto window = app.main_window();
    if (window && action == storage::AfterLaunch::minimize) (void)window->minimize();
    if (window && (action == storage::AfterLaunch::hide || action == storage::AfterLaunch::close)) (void)window->hide();
    return action == storage::AfterLaunch::close;
  }
  if (state != "exited") return false;
  auto window = app.main_window();
  if (!window) return false;
  const bool visible = window->is_visible().value_or(true);
  const bool minimized = window->is_minimized().value_or(false);
  if (!visible || minimized) {
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  }
  return false;
}

void on_window_event(AppHandle& app, std::string_view window_label, const WindowEvent& event) {
  if (window_label != app_config::kMainWindowLabel) return;
  if (event.kind == WindowEvent::Kind::theme_changed) emit_theme_changed(app, event.theme);
}

void exit_app(AppHandle& app) { app.request_exit(0); }

}  // namespace vexa
