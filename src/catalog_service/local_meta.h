#pragma once
// What the launcher keeps about an installed pack in the instance's service folder
// ".vexalauncher": "pack.json", a copy of everything the catalogue knew about the pack
// (so an installed pack is still listed, cover included, when its repository cannot be
// reached), and a peek at "state.json" for the installed version.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalog_service/pack_info.h"
#include "error/user_error.h"
#include "json/strict.h"

namespace vexa::catalog {

struct LocalPackMeta {
  std::uint32_t schema_version = 1;
  std::string pack_key;
  PackSourceRef source_ref;
  PackInfoJson pack_info;
  std::optional<std::string> cover_data_url;

  bool operator==(const LocalPackMeta&) const = default;
  static json::ReadResult<LocalPackMeta> read_json(const json::Value& v);
};

// All five keys in order, "coverDataUrl" as null when none.
nlohmann::ordered_json to_json(const LocalPackMeta& meta);

// Success when a pack key may name an instance folder: it passes the path rules and is
// one component (no "/"). Otherwise "manifest-invalid" "Некорректный идентификатор
// сборки" with the key as its message. Every pack key, wherever it was read from,
// passes here before it becomes a path.
Status check_pack_key(std::string_view pack_key);

// {installation folder}/instances/{key}, or the error of check_pack_key. Looks at no disk.
Result<std::filesystem::path> instance_dir(const std::filesystem::path& install_dir, std::string_view pack_key);
std::filesystem::path service_dir(const std::filesystem::path& instance);

// Creates the service folder and replaces "pack.json" atomically; refuses (with the
// error of ensure_inside_root) when the way there leaves the instance through a link.
Status write_local_pack_meta(const std::filesystem::path& instance, const LocalPackMeta& meta);

// The instance's "pack.json", or none when it is missing or not a valid record.
std::optional<LocalPackMeta> read_local_pack_meta(const std::filesystem::path& instance);

// The non-empty "version" of the instance's "state.json", exactly as stored; none when
// the key is refused by check_pack_key, or the file is missing, unreadable or not of
// that form.
std::optional<std::string> read_installed_version(const std::filesystem::path& install_dir, std::string_view pack_key);

}  // namespace vexa::catalog
