#pragma once
// The catalogue without the network: "cache/catalog-cache.json", a copy of the last
// catalogue loaded from the network, re-evaluated against what is installed now,
// followed by the installed instances the cache does not list (from their "pack.json").
// Everything here reads local files only; every failure means fewer packs, never an
// error.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_service/pack_info.h"
#include "catalog_service/pack_view.h"
#include "error/user_error.h"
#include "json/strict.h"

namespace vexa::catalog {

struct CatalogCacheFile {
  std::string loaded_at;
  std::vector<CatalogCacheEntry> packs;

  static json::ReadResult<CatalogCacheFile> read_json(const json::Value& v);
};

std::filesystem::path catalog_cache_file(const std::filesystem::path& data_dir);

Status write_catalog_cache(const std::filesystem::path& data_dir, const std::string& loaded_at,
                           const std::vector<CatalogCacheEntry>& entries);

// The whole cache, or none when it is missing or any part of it is unreadable.
std::optional<CatalogCacheFile> read_catalog_cache(const std::filesystem::path& data_dir);

// One pack of the offline catalogue, ready to become an entry of the catalogue index.
struct OfflinePack {
  std::string key;
  PackView view;
  PackInfoJson info;
  PackSourceRef source;
};

struct OfflineCatalog {
  std::vector<OfflinePack> packs;
  std::optional<std::string> loaded_at;  // the cache's, as stored; none without a cache
};

OfflineCatalog load_offline_catalog(const std::filesystem::path& data_dir, const std::filesystem::path& install_dir);

// The installed instances with usable metadata, in the order the folder lists them.
std::vector<OfflinePack> list_local_instances(const std::filesystem::path& install_dir);

}  // namespace vexa::catalog
