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

// The one pack description of the tests: every member a description must have, set to
// values that pass validation (the name "Pack {id}", Minecraft 1.20.1, Fabric 0.15.0, a
// manifest on GitHub), the others at their defaults. A test sets on the record whatever
// else it needs, and serves it as text with pack_json.
inline PackInfoJson pack_info(const std::string& id, const std::string& version = "1.0") {
  PackInfoJson info;
  info.schema_version = 1;
  info.id = id;
  info.name = "Pack " + id;
  info.version = version;
  info.minecraft = "1.20.1";
  info.loader = Loader::of(LoaderKind::fabric, "0.15.0");
  info.manifest_url = kManifestUrl;
  return info;
}

// A description as a repository serves it: "pack.json" written as the launcher writes it.
inline std::string pack_json(const PackInfoJson& info) { return to_json(info).dump(); }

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
