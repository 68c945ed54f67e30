/*
 * Helpers through which the pack operations reach the launcher service's shared parts: the
 * operation registry and running-games set, the catalogue index under its lock, the settings store
 * and the event sinks.
 */
#include "pack_service/pack_state.h"

#include <fmt/format.h>

#include "catalog_service/local_meta.h"

namespace vexa {

Result<OperationGuard> begin_operation(const LauncherService& service, std::string pack_key) {
  return begin_operation(*service.operations, *service.running_games, std::move(pack_key));
}

Result<catalog::CatalogIndexEntry> find_pack_view(const LauncherService& service, std::string_view pack_key) {
  // Without a catalogue the key is reported as not found, the same as a key missing from the
  // index.
  if (service.catalog) {
    auto catalog = service.catalog->lock();
    if (auto it = catalog->index.find(std::string(pack_key)); it != catalog->index.end()) return it->second;
  }
  return fail(ErrorCode::pack_mismatch, "Сборка не найдена",
              fmt::format("Сборка «{}» не загружена в каталоге. Обновите список сборок.", pack_key));
}

void publish_pack_state(const LauncherService& service, const catalog::PackView& view) {
  if (service.catalog) {
    auto catalog = service.catalog->lock();
    // A view whose key is not in the index is still sent to the page; only the stored copy is
    // skipped.
    if (auto it = catalog->index.find(view.key); it != catalog->index.end()) it->second.view = view;
  }
  if (service.sinks) service.sinks->pack_state.emit(catalog::pack_state_event(view));
}

storage::Settings current_settings(const LauncherService& service) { return storage::load_settings(*service.settings); }

Result<std::filesystem::path> instance_dir(const LauncherService& service, std::string_view pack_key) {
  if (auto ok = catalog::check_pack_key(pack_key); !ok) return fail(ok.error());
  // The settings are loaded afresh on each call, so the folder follows the current installation
  // path.
  return catalog::instance_dir(current_settings(service).install_dir, pack_key);
}

}  // namespace vexa
