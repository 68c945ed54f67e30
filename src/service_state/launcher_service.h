#pragma once
// The handles of every long-lived service, built once by the composition root. Copies
// share the same services. Services take the narrow pieces they need (a sink, the
// client, a store) rather than the whole record where that keeps them testable alone.
#include <filesystem>
#include <memory>
#include <string>

#include "service_state/event_payloads.h"
#include "service_state/operations.h"
#include "service_state/running_games.h"
#include "service_state/update_state.h"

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

// The slots through which services hand events to the shell, filled once at start-up.
struct EventSinks {
  ProgressSink progress;
  PackStateSink pack_state;
  GameSink game;
  UpdateStateSink launcher_update;  // the self-updater's listener
};

struct LauncherService {
  std::filesystem::path data_dir;
  std::string version;
  std::shared_ptr<Logger> logger;
  std::shared_ptr<const http::HttpClient> http;
  std::shared_ptr<storage::SettingsStore> settings;
  std::shared_ptr<storage::ProfilesStore> profiles;
  // The catalogue index and what the catalogue works with, behind the catalogue lock.
  std::shared_ptr<catalog::SharedCatalog> catalog;
  // The saved accounts ("auth_sessions.json") and the route to the authentication server.
  std::shared_ptr<auth::AuthStore> auth_store;
  std::shared_ptr<auth::AuthEndpointCache> auth_endpoints;
  std::shared_ptr<OperationsMap> operations;
  std::shared_ptr<RunningGames> running_games;
  std::shared_ptr<EventSinks> sinks;
};

}  // namespace vexa
