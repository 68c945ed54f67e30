#pragma once
// The launcher's shared services as the pack operations see them, for tests: a data
// folder, a logger, the settings store, an empty catalogue reaching the network through
// `http` (none: no network), the operations map, the running games and the event sinks,
// which are left empty for the test to fill.
#include <filesystem>
#include <memory>

#include "catalog_service/catalog_state.h"
#include "http/client.h"
#include "log/logger.h"
#include "service_state/launcher_service.h"
#include "storage/settings.h"

namespace vexa::test {

inline LauncherService service_for_tests(const std::filesystem::path& data_dir, std::shared_ptr<Logger> logger,
                                         std::shared_ptr<const http::HttpClient> http = nullptr) {
  LauncherService service;
  service.data_dir = data_dir;
  service.logger = logger;
  service.http = http;
  service.settings = std::make_shared<storage::SettingsStore>(data_dir, *logger);
  catalog::CatalogState catalogue;
  catalogue.data_dir = data_dir;
  catalogue.http = std::move(http);
  catalogue.logger = std::move(logger);
  service.catalog = std::make_shared<catalog::SharedCatalog>(std::move(catalogue));
  service.operations = std::make_shared<OperationsMap>();
  service.running_games = std::make_shared<RunningGames>();
  service.sinks = std::make_shared<EventSinks>();
  return service;
}

}  // namespace vexa::test
