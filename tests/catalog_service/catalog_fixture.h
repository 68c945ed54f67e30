#pragma once
// Pack descriptions and instance folders as the catalogue tests lay them out.
#include <filesystem>
#include <optional>
#include <string>

#include "catalog_service/local_meta.h"
#include "catalog_service/pack_view.h"
#include "support/files.h"

namespace vexa::catalog::test {

inline const std::string kManifestUrl = "https://github.com/o/p/releases/download/1.0/manifest.json";

// A valid "pack.json" with `extra` members appended.
inline std::string pack_json(const std::string& id, const std::string& version = "1.0", const std::string& extra = "") {
  return R"({"schemaVersion":1,"id":")" + id + R"(","name":"Pack )" + id + R"(","version":")" + version +
         R"(","minecraft":"1.20.1","loader":{"type":"fabric","version":"0.15.0"},"manifestUrl":")" + kManifestUrl +
         "\"" + extra + "}";
}

// A description with only the members every description must have, set in code.
inline PackInfoJson minimal_pack_info(const std::string& id) {
  PackInfoJson info;
  info.schema_version = 1;
  info.id = id;
  info.name = "Pack";
  info.version = "1.0";
  info.minecraft = "1.20.1";
  info.manifest_url = kManifestUrl;
  return info;
}

inline PackInfoJson pack_info(const std::string& id, const std::string& version = "1.0") {
  auto info = json::read_text<PackInfoJson>(pack_json(id, version));
  if (!info) std::abort();
  return *info;
}

// An instance folder with "state.json" naming `version` (none: no state file).
inline std::filesystem::path make_instance(const std::filesystem::path& install_dir, const std::string& key,
                                           const std::optional<std::string>& version) {
  const auto dir = instance_dir(install_dir, key).value();
  std::filesystem::create_directories(dir);
  if (version)
    vexa::test::write_file(service_dir(dir) / "state.json", R"({"schemaVersion":1,"version":")" + *version + "\"}");
  return dir;
}

// An installed instance with its "pack.json" as the catalogue writes it.
inline void make_listed_instance(const std::filesystem::path& install_dir, const std::string& key,
                                 const std::string& version, PackInfoJson info,
                                 std::optional<std::string> cover = std::nullopt, std::uint32_t schema = 1) {
  const auto dir = make_instance(install_dir, key, version);
  PackSourceRef ref{"o/" + info.id, "main", "ForLauncher/pack.json", false, info.id, info.news};
  LocalPackMeta meta{schema, "stored-key", ref, std::move(info), std::move(cover)};
  if (!write_local_pack_meta(dir, meta)) std::abort();
}

}  // namespace vexa::catalog::test
