/*
 * Builds the offline catalogue from two local sources: the cache file that write_catalog_cache
 * leaves under the data folder, and the instance folders under "instances". load_offline_catalog
 * reads the cache first. It turns each entry into an OfflinePack, checked again against the
 * version installed now and the server the instance resolves now. It then appends the packs from
 * list_local_instances whose key the cache did not already supply, so a cached entry wins over an
 * instance folder with the same key. A read or parse failure at any step drops packs or the whole
 * cache; it never raises an error.
 */
#include "catalog_service/offline_catalog.h"

#include <set>
#include <system_error>

#include "catalog_service/local_meta.h"
#include "catalog_service/pack_descriptions.h"
#include "catalog_service/pack_server.h"
#include "fsutil/fsutil.h"
#include "paths/paths.h"

namespace vexa::catalog {

namespace fs = std::filesystem;

namespace {

// The server an offline pack shows: the instance's own list first, then the one it had
// (if it is still a community server), then the preset of its id.
std::optional<ServerRef> offline_server(const fs::path& instance, const std::optional<ServerRef>& known,
                                        std::string_view id) {
  // Each source is tried only when the one before yields none. A remembered server that
  // filter_community_server rejects falls through to the preset for the pack id.
  if (auto server = read_instance_servers_dat(instance)) return server;
  if (auto server = filter_community_server(known)) return server;
  return server_preset_for_pack(id);
}

// These fields come from the cached view and describe an earlier online check; clearing them means
// an offline pack shows no stale error, conflict or warning.
void reset_live_state(PackView& view) {
  view.last_error.reset();
  view.conflicts.clear();
  view.warnings.clear();
}

// None for a key that cannot name an instance folder: the cache is a file on disk that
// anything may have changed.
std::optional<OfflinePack> from_cache_entry(const CatalogCacheEntry& entry, const fs::path& install_dir) {
  // The instance path is needed only for the server lookup below, but a key that instance_dir
  // refuses drops the whole entry.
  auto instance = instance_dir(install_dir, entry.view.key);
  if (!instance) return std::nullopt;
  OfflinePack pack;
  pack.key = entry.view.key;
  pack.view = entry.view;
  PackView& view = pack.view;
  // The installed version is read from disk now rather than taken from the cache, so the status
  // below follows what is installed at this moment.
  view.installed_version = read_installed_version(install_dir, pack.key);
  view.server = offline_server(*instance, entry.view.server, entry.view.id);
  // Whether the cached version is still the offered one cannot be known offline.
  view.status = view.installed_version ? PackStatus::ready : PackStatus::not_installed;
  reset_live_state(view);

  // The description is rebuilt from the view with schema version 1. cover is never set here, so it
  // stays none. The manifest address and news path come from the entry, not from the view.
  PackInfoJson& info = pack.info;
  info.schema_version = 1;
  info.id = view.id;
  info.name = view.name;
  info.summary = view.summary;
  info.description = view.description;
  info.version = view.version;
  info.minecraft = view.minecraft;
  info.loader = view.loader;
  info.recommended_memory_mb = view.recommended_memory_mb;
  info.min_memory_mb = view.min_memory_mb;
  info.manifest_url = entry.manifest_url;
  info.server = view.server;
  info.news = entry.news_path;
  pack.source = entry.source_ref;
  return pack;
}

std::optional<OfflinePack> from_instance(const fs::directory_entry& entry, const fs::path& install_dir) {
  std::error_code ec;
  // A link is never followed: only real folders are instances.
  if (!entry.is_directory(ec) || ec || entry.is_symlink(ec) || ec) return std::nullopt;
  // The folder name is the pack key. A folder that fails check_pack_key, or that has no installed
  // version, is skipped without reading its metadata.
  std::string key = paths::to_valid_utf8(entry.path().filename().native());
  if (!check_pack_key(key)) return std::nullopt;
  auto installed = read_installed_version(install_dir, key);
  if (!installed) return std::nullopt;
  auto meta = read_local_pack_meta(entry.path());
  // Only metadata with schema version 1 and a description that passes validate_pack_info yields a
  // pack.
  if (!meta || meta->schema_version != 1 || !validate_pack_info(meta->pack_info)) return std::nullopt;

  OfflinePack pack;
  pack.info = std::move(meta->pack_info);
  // The server is resolved before describe_pack, so the view is built from the description with
  // the resolved server.
  pack.info.server = offline_server(entry.path(), pack.info.server, pack.info.id);
  const PackInfoJson& info = pack.info;
  PackView& view = pack.view;
  // meta->source_ref is read here and only moved out at the end; swapping the two steps would
  // describe the pack with an emptied source.
  view = describe_pack(key, info, meta->source_ref);
  view.cover_data_url = std::move(meta->cover_data_url);
  view.server = info.server;
  view.installed_version = std::move(installed);
  view.status = PackStatus::ready;
  pack.key = std::move(key);
  pack.source = std::move(meta->source_ref);
  return pack;
}

}  // namespace

json::ReadResult<CatalogCacheFile> CatalogCacheFile::read_json(const json::Value& v) {
  json::Record r(v, "struct CatalogCacheFile");
  CatalogCacheFile f;
  r.required("loadedAt", f.loaded_at).required_with("packs", f.packs, read_cache_entries);
  return r.finish(std::move(f));
}

fs::path catalog_cache_file(const fs::path& data_dir) { return data_dir / "cache" / "catalog-cache.json"; }

Status write_catalog_cache(const fs::path& data_dir, const std::string& loaded_at,
                           const std::vector<CatalogCacheEntry>& entries) {
  (void)fsutil::ensure_dir(data_dir / "cache");  // the write below reports its own failure
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  file["loadedAt"] = loaded_at;
  auto packs = nlohmann::ordered_json::array();
  for (const auto& entry : entries) packs.push_back(to_json(entry));
  file["packs"] = std::move(packs);
  // The file is replaced atomically, so a reader never sees a half-written cache.
  return fsutil::write_json_atomic(catalog_cache_file(data_dir), file);
}

std::optional<CatalogCacheFile> read_catalog_cache(const fs::path& data_dir) {
  auto text = fsutil::read_file_if_present(catalog_cache_file(data_dir), fsutil::kMaxDataFileBytes);
  // A failed read and an absent file both give none.
  if (!text || !*text) return std::nullopt;
  auto cache = json::read_text<CatalogCacheFile>(**text);
  // One malformed entry discards the whole cache, not just that entry.
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

OfflineCatalog load_offline_catalog(const fs::path& data_dir, const fs::path& install_dir) {
  OfflineCatalog out;
  std::set<std::string> keys;
  if (auto cache = read_catalog_cache(data_dir)) {
    for (const auto& entry : cache->packs) {
      auto pack = from_cache_entry(entry, install_dir);
      if (!pack) continue;
      keys.insert(pack->key);
      out.packs.push_back(std::move(*pack));
    }
    // loaded_at is set whenever the cache parsed, even if every entry was dropped above.
    out.loaded_at = std::move(cache->loaded_at);
  }
  for (auto& pack : list_local_instances(install_dir)) {
    // insert returns false for a key already taken, so an instance duplicating a cached pack is
    // skipped.
    if (!keys.insert(pack.key).second) continue;
    out.packs.push_back(std::move(pack));
  }
  return out;
}

std::vector<OfflinePack> list_local_instances(const fs::path& install_dir) {
  std::vector<OfflinePack> out;
  std::error_code ec;
  // A missing or unreadable "instances" folder gives an empty list.
  fs::directory_iterator it(install_dir / "instances", ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while advancing stops the listing and keeps the packs already found.
    if (ec) break;
    if (auto pack = from_instance(*it, install_dir)) out.push_back(std::move(*pack));
  }
  return out;
}

}  // namespace vexa::catalog
