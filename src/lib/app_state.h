#pragma once
// The shared state that the composition root builds once and every command receives
// (except the window, theme and picker commands). Copies share the same services.
#include <filesystem>
#include <memory>
#include <string>

#include "lib/install_mode.h"

namespace vexa {

class Logger;
namespace http {
class HttpClient;
}
namespace storage {
class SettingsStore;
class ProfilesStore;
}  // namespace storage
namespace catalog {
class SharedCatalog;
}
namespace auth {
class AuthStore;
class AuthEndpointCache;
}  // namespace auth
class RunningGames;

struct LauncherService {
  std::filesystem::path data_dir;
  std::string version;
  std::shared_ptr<Logger> logger;
  std::shared_ptr<const http::HttpClient> http;
  std::shared_ptr<storage::SettingsStore> settings;
  std::shared_ptr<storage::ProfilesStore> profiles;
  // The catalogue index and what the catalogue works with, behind the catalogue lock.
  std::shared_ptr<catalog::SharedCatalog> catalog;
  std::shared_ptr<RunningGames> running_games;
  // The saved accounts ("auth_sessions.json") and the route to the authentication server.
  std::shared_ptr<auth::AuthStore> auth_store;
  std::shared_ptr<auth::AuthEndpointCache> auth_endpoints;
};

struct AppState {
  LauncherService service;
  InstallInfo install;
};

}  // namespace vexa
