#pragma once
// One pack as the page sees it (what the catalogue knows plus its live state), and the
// entry of the offline catalogue cache that adds what is needed to go back to the
// pack's repository. The cache entry is written flat: the page's keys first, then
// "sourceRef", "manifestUrl" and "newsPath".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/pack_info.h"
#include "error/user_error.h"
#include "json/strict.h"
#include "service_state/event_payloads.h"
#include "service_state/pack_live_state.h"

namespace vexa::catalog {

// The pack's source without its path, pack id and news path.
struct PackSourceView {
  std::string repo;
  std::string branch;
  bool official = false;

  static PackSourceView of(const PackSourceRef& source) { return {source.repo, source.branch, source.official}; }

  bool operator==(const PackSourceView&) const = default;
  static json::ReadResult<PackSourceView> read_json(const json::Value& v);
};

struct PackView {
  std::string key;
  std::string id;
  PackSourceView source;
  std::string name;
  std::string summary;
  std::string description;
  std::optional<std::string> cover_data_url;
  std::string version;
  std::string minecraft;
  Loader loader;
  std::uint32_t recommended_memory_mb = 0;
  std::optional<std::uint32_t> min_memory_mb;
  std::optional<ServerRef> server;
  std::optional<std::string> installed_version;
  PackStatus status = PackStatus::not_installed;
  std::optional<UserError> last_error;
  std::vector<ConflictView> conflicts;
  std::vector<std::string> warnings;

  bool operator==(const PackView&) const = default;
  // The eighteen keys of an object, other members ignored (a cache entry carries more).
  static json::ReadResult<PackView> read_json(const json::Value& v);
};

// A view of a described pack: key, source and the description's texts, versions, loader
// and memory; cover, server and live state are left for the caller.
PackView describe_pack(std::string key, const PackInfoJson& info, const PackSourceRef& source);

// The view's live state as the "pack:state" event carries it.
PackStateEvent pack_state_event(const PackView& view);

// All eighteen keys in the record's order; none values as null.
nlohmann::ordered_json serialize_pack_view(const PackView& view);

struct CatalogCacheEntry {
  PackView view;
  PackSourceRef source_ref;
  std::string manifest_url;
  std::string news_path;

  bool operator==(const CatalogCacheEntry&) const = default;
  // One element of the cache's list: an object, its own three keys checked first.
  static json::ReadResult<CatalogCacheEntry> read_json(const json::Value& v);
};

nlohmann::ordered_json to_json(const CatalogCacheEntry& entry);

// A stored last error: "code" one of the sixteen texts, "title", "message", optional "hint".
json::ReadResult<UserError> read_stored_user_error(const json::Value& v);

// The cache's "packs" member: every entry or none (the first failure fails the list).
json::ReadResult<std::vector<CatalogCacheEntry>> read_cache_entries(const json::Value& packs);

}  // namespace vexa::catalog
