#pragma once
// The pack service's shared steps: registering an operation on a pack, finding the pack
// in the catalogue index, publishing its changed state to the index and the page, its
// instance folder, and the settings as the service reads them.
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog_service/catalog_state.h"
#include "error/user_error.h"
#include "service_state/launcher_service.h"
#include "storage/settings.h"

namespace vexa {

// Refuses while the pack's game runs ("Игра уже запущена") or another operation on it
// is under way ("Операция уже выполняется"); otherwise the guard of the new operation.
Result<OperationGuard> begin_operation(const LauncherService& service, std::string pack_key);

// A copy of the pack's catalogue entry; "pack-mismatch" "Сборка не найдена" when the
// index does not hold the key.
Result<catalog::CatalogIndexEntry> find_pack_view(const LauncherService& service, std::string_view pack_key);

// Stores the view in the catalogue index (when the index holds its key) and sends
// "pack:state". Never fails.
void publish_pack_state(const LauncherService& service, const catalog::PackView& view);

// The settings the service works with.
storage::Settings current_settings(const LauncherService& service);

// {installation folder}/instances/{key}; a key that cannot name one folder is refused
// with "manifest-invalid" "Некорректный идентификатор сборки". Looks at no disk.
Result<std::filesystem::path> instance_dir(const LauncherService& service, std::string_view pack_key);

}  // namespace vexa
